// TTdbBlobStream: reads and writes one blob or memo field of a record buffer
// through the buffer's blob cache entry. Contents of blob columns begin with a
// 2-byte header (format and whether the content is embedded or names a linked
// file); the stream's positions start after it. Written contents stay in the
// cache until the record is posted.
#pragma once

#include "dataaccess/TdbFieldDefs.h"
#include "platform/dataset/BlobCache.h"
#include "platform/dataset/Stream.h"

class TDataSet;
class TField;

enum TTdbBlobFormat { tbfUnknown, tbfBMP, tbfPCX, tbfWAV, tbfWMF, tbfGIF, tbfJPG, tbfPNG };

class TTdbBlobStream : public TStream {
public:
    // entry nullptr: an empty dataset's field, which reads as empty.
    TTdbBlobStream(TDataSet& dataSet, TField& field, TdbDataSet::TTdbDataType dataType, TBlobCacheEntry* entry,
                   TBlobStreamMode mode);
    ~TTdbBlobStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    // count bytes of the content as UTF-16 text ((count + 1) / 2 characters).
    std::u16string ReadWideString(int64_t count);

    TTdbBlobFormat Format() const { return FFormat; }
    bool Embedded() const { return FEmbedded; }

private:
    int64_t ContentSize() const { return FEntry ? static_cast<int64_t>(FEntry->Content.size()) : 0; }

    TDataSet& FDataSet;
    TField& FField;
    TdbDataSet::TTdbDataType FDataType;
    TBlobCacheEntry* FEntry;
    bool FReadOnly;
    int64_t FStartPos = 0;
    int64_t FPosition = 0;
    bool FModified = false;
    TTdbBlobFormat FFormat = tbfUnknown;
    bool FEmbedded = true;
};
