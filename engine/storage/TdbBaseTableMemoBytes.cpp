#include "engine/storage/TdbBaseTable.h"

#include "engine/storage/TdbBlobFile.h"
#include "engine/storage/TdbFileNames.h"

int16_t TTdbBaseTable::ReadMemoBytes(int32_t, int32_t BlockIdx, std::string& Text) const {
    Text.clear();
    if (!FMemo) return Fail(kTdbErrMemoOpen, {MemoFileName(FFileName, FLevel)});
    if (BlockIdx <= 0) return 0;
    return static_cast<int16_t>(LongValueResult(FMemo->ReadMemoBytes(BlockIdx, Text), true));
}
