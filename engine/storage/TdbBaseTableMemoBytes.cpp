/*
 * Reads a memo value of the stored table as a view through its memo file.
 */
#include "engine/storage/TdbBaseTable.h"

#include "engine/storage/TdbBlobFile.h"
#include "engine/storage/TdbFileNames.h"

int16_t TTdbBaseTable::ReadMemoView(int32_t, int32_t BlockIdx, std::string& Buffer, std::string_view& Text) const {
    Text = {};
    if (!FMemo) return Fail(kTdbErrMemoOpen, {MemoFileName(FFileName, FLevel)});
    // Block 0 or less holds no memo: empty text.
    if (BlockIdx <= 0) return 0;
    return static_cast<int16_t>(LongValueResult(FMemo->ReadMemoView(BlockIdx, Buffer, Text), true));
}
