/*
 * Streams one blob or memo field through its record buffer's cache entry, so reads and writes
 * touch only the cached bytes and never the engine. For a blob column, the constructor parses the
 * 2-byte little-endian header into a format and an embedded flag. It then sets the start position
 * past the header, and also past a linked file's name when there is one. All stream positions are
 * relative to that start. Writes set the entry's Modified flag, and the destructor then signals
 * deFieldChange on the dataset.
 */
#include "dataaccess/TdbBlobStream.h"

#include "platform/dataset/DataSet.h"

#include <algorithm>
#include <cstring>

using namespace TdbDataSet;

TTdbBlobStream::TTdbBlobStream(TDataSet& dataSet, TField& field, TTdbDataType dataType, TBlobCacheEntry* entry,
                               TBlobStreamMode mode)
    : FDataSet(dataSet), FField(field), FDataType(dataType), FEntry(entry), FReadOnly(mode == bmRead) {
    // Opening for writing empties the entry and marks it loaded and modified at once. The cached
    // content is therefore never fetched from the engine, and the destructor reports a change even
    // if nothing is written.
    if (!FReadOnly && FEntry) {
        // Both write modes start from an empty content.
        FEntry->Content.clear();
        FEntry->Loaded = true;
        FEntry->Modified = true;
        FModified = true;
        return;
    }
    if (FDataType != dtBlob || ContentSize() < 2)
        return;
    const std::string& content = FEntry->Content;
    // Example: header 3 gives format (3+1)/2 = 2 (tbfPCX) and, since 4 is even, a linked content;
    // header 0 gives tbfUnknown, embedded. Formats past tbfPNG are clamped to it.
    const auto header = static_cast<int16_t>(static_cast<uint8_t>(content[0]) | (static_cast<uint8_t>(content[1]) << 8));
    FFormat = static_cast<TTdbBlobFormat>(std::clamp((header + 1) / 2, 0, static_cast<int>(tbfPNG)));
    FEmbedded = (header + 1) % 2 != 0;
    if (FEmbedded) {
        FStartPos = 2;
    } else {
        // A linked content holds a 2-byte name length after the header, then the name; a truncated
        // content puts the start at its end.
        const int64_t nameLength = ContentSize() >= 4
                                       ? (static_cast<uint8_t>(content[2]) | (static_cast<uint8_t>(content[3]) << 8))
                                       : 0;
        FStartPos = std::min(ContentSize(), 4 + nameLength);
    }
    FPosition = FStartPos;
}

TTdbBlobStream::~TTdbBlobStream() {
    if (!FModified)
        return;
    if (FEntry)
        FEntry->Modified = true;
    try {
        FDataSet.DataEvent(deFieldChange, 0, &FField);
    } catch (...) {
        // A control failing to show the new content must not undo the write.
    }
}

int64_t TTdbBlobStream::Read(void* buffer, int64_t count) {
    // Returns 0 at or past the end and for a negative count.
    const int64_t n = std::clamp<int64_t>(ContentSize() - FPosition, 0, std::max<int64_t>(count, 0));
    if (n > 0)
        std::memcpy(buffer, FEntry->Content.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TTdbBlobStream::Write(const void* buffer, int64_t count) {
    if (FReadOnly || !FEntry || count <= 0)
        return 0;
    // The header is rebuilt from the format and embedded flag, the inverse of the constructor's
    // parsing: tbfUnknown and embedded give 0*2-1+1 = 0.
    if (FPosition == 0 && FDataType == dtBlob) {
        // A new content is embedded and of no known format: header 0.
        const int header = static_cast<int>(FFormat) * 2 - 1 + (FEmbedded ? 1 : 0);
        FEntry->Content.assign({static_cast<char>(header & 0xFF), static_cast<char>((header >> 8) & 0xFF)});
        FPosition = FStartPos = 2;
    }
    // Resizing to the end of the written bytes drops whatever followed, so each write ends the
    // content.
    FEntry->Content.resize(static_cast<size_t>(FPosition + count));
    std::memcpy(FEntry->Content.data() + FPosition, buffer, static_cast<size_t>(count));
    FPosition += count;
    FEntry->Modified = true;
    FModified = true;
    return count;
}

int64_t TTdbBlobStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int64_t base = origin == soBeginning ? FStartPos : origin == soCurrent ? FPosition : ContentSize();
    // Positions never fall before the start; a position past the end is kept and reads nothing.
    // The return value is relative to the start.
    FPosition = std::max<int64_t>(FStartPos, base + offset);
    return FPosition - FStartPos;
}

std::u16string TTdbBlobStream::ReadWideString(int64_t count) {
    // Reads from the start of the content, not the current position, and leaves the position
    // unchanged; count 5 gives 3 characters, with bytes beyond the content left as zero.
    std::u16string text(static_cast<size_t>((std::max<int64_t>(count, 0) + 1) / 2), u'\0');
    const int64_t available = std::clamp<int64_t>(ContentSize() - FStartPos, 0, static_cast<int64_t>(text.size()) * 2);
    if (available > 0)
        std::memcpy(text.data(), FEntry->Content.data() + FStartPos, static_cast<size_t>(available));
    return text;
}
