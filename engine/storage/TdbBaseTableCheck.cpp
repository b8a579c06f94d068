// The table check: walks the memo and blob files with the chains of every
// record, then every index, and reports each finding with its severity (2 for
// damage, 1 for a lesser fault).
#include "engine/storage/TdbBaseTable.h"

#include "engine/core/dwUtils.h"
#include "engine/expr/TdbDataBytes.h"
#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbFileNames.h"

#include <set>

namespace {

// Severities passed with each finding: kDamage where stored data is wrong or cannot be reached,
// kFault for a lesser inconsistency such as a wrong count or a freelist cycle.
constexpr uint8_t kDamage = 2;
constexpr uint8_t kFault = 1;

// Text of a finding about one field of one record; RecNo 12, FieldName Notes and What "Block is
// used twice." give "Record 12, field Notes - Block is used twice.".
std::u16string RecordText(int32_t RecNo, const std::u16string& FieldName, const char16_t* What) {
    return u"Record " + Utf8ToUtf16(std::to_string(RecNo)) + u", field " + FieldName + u" - " + What;
}

} // namespace

// Returns 0 once the walk ends, whatever it found and even if the user stopped it; a negative code
// comes only when the table is not active or the read lock cannot be taken.
int16_t TTdbBaseTable::Check(ITdbCheckReport& Report, const TTdbProgressFunc& ProgFun) {
    if (!Active()) return Fail(kTdbErrCannotOpen, {FFileName});
    Flush(false);
    if (const int16_t result = BeginRead(true); result < 0) return result;
    auto report = [&](const char16_t* Type, const std::u16string& Object, uint8_t Severity, std::u16string Text) {
        Report.AddFinding({StdName(), Type, Object, Severity, std::move(Text)});
    };
    int32_t toDo = IndexCount() + (FMemo ? 1 : 0) + (FBlob ? 1 : 0);
    int32_t done = 0;
    bool stopped = false;
    // Once ProgFun answers false, stopped stays set: the file loop breaks, the index loop ends,
    // and a last finding records the stop.
    auto fileDone = [&] {
        ++done;
        if (ProgFun && !ProgFun(done, toDo)) stopped = true;
        return !stopped;
    };
    // One record's buffer, at least one byte long so that data() points to storage even for a
    // record size of 0.
    std::vector<uint8_t> record(static_cast<size_t>(std::max(RecordSize(), 1)));

    // Memo file, then blob file.
    for (TTdbBlockedBinaryFile* file : {static_cast<TTdbBlockedBinaryFile*>(FMemo.get()),
                                        static_cast<TTdbBlockedBinaryFile*>(FBlob.get())}) {
        if (!file || stopped) continue;
        const bool isMemo = file == FMemo.get();
        const std::u16string name = isMemo ? MemoFileName(FFileName, FLevel) : BlobFileName(FFileName, FLevel);
        const std::u16string object = TableBaseName(name);
        file->Check();
        if (file->Damaged()) report(u"Blob", object, kDamage, u"Storage file is corrupt");
        std::vector<TTdbBlockEntry> blocks;
        int32_t countBlocks = 0, firstFree = 0;
        // Fills blocks with one entry per block (Next, Info), the block count and the first free
        // block; if the list cannot be read, this file counts as done and its chains are not
        // walked.
        if (file->CreateBlockList(blocks, countBlocks, firstFree) < 0) {
            report(u"Blob", object, kDamage, u"Read error");
            if (!fileDone()) break;
            continue;
        }
        const int32_t last = file->LastBlock();
        // Blocks are numbered from 1 to LastBlock, with entry 0 unused, so LastBlock 99 expects a
        // count of 100.
        if (countBlocks != last + 1) report(u"Blob", object, kFault, u"Wrong block count");
        // Block 0 is never valid, so a 0 link ends the freelist walk and a 0 in a field means no
        // stored value.
        const auto valid = [&](int32_t Block) { return Block >= 1 && Block <= last && Block < countBlocks; };
        std::vector<uint8_t> isFree(static_cast<size_t>(countBlocks), 0);
        // Each free block is marked; reaching a marked block again, or taking more steps than
        // there are blocks, means the freelist runs in a circle.
        for (int32_t block = firstFree, steps = 0; valid(block); block = blocks[static_cast<size_t>(block)].Next) {
            if (isFree[static_cast<size_t>(block)] || ++steps > countBlocks) {
                report(u"Blob", object, kFault, u"Freelist contains cycles");
                break;
            }
            isFree[static_cast<size_t>(block)] = 1;
        }
        // Marks the blocks already claimed by a record's chain, so a block reached by two chains,
        // or twice by one chain, is reported.
        std::vector<uint8_t> used(static_cast<size_t>(countBlocks), 0);
        for (int32_t recNo = FDataFile->GetFirstRecordNo(); recNo > 0; recNo = FDataFile->GetNextRecordNo(recNo)) {
            // A record that cannot be read ends the record walk for this file without a finding.
            if (FDataFile->ReadRecord(recNo, record.data()) < 0) break;
            for (int32_t fieldNo = 1; fieldNo <= ColumnCount(); ++fieldNo) {
                const int16_t type = GetDataType(fieldNo);
                // The memo file holds only memo columns; the blob file holds blob and wide memo
                // columns.
                if (isMemo ? type != kTypeMemo : (type != kTypeBlob && type != kTypeWideMemo)) continue;
                int32_t block = 0;
                GetBlockIdx(record.data(), fieldNo, block);
                if (block == 0) continue;
                const std::u16string& field = GetFieldName(fieldNo);
                if (!valid(block)) {
                    report(u"Blob", object, kDamage, RecordText(recNo, field, u"Points to non-existing block."));
                    continue;
                }
                // Levels 5 and 6 end a chain with -1; older files by what the blocks say.
                const int32_t firstInfo = blocks[static_cast<size_t>(block)].Info;
                for (int32_t position = 1;; ++position) {
                    // Checked before used, so a free block in a chain is reported as unused and
                    // not also as used twice.
                    if (isFree[static_cast<size_t>(block)]) {
                        report(u"Blob", object, kDamage, RecordText(recNo, field, u"Chain contains unused block."));
                        break;
                    }
                    if (used[static_cast<size_t>(block)]) {
                        report(u"Blob", object, kDamage, RecordText(recNo, field, u"Block is used twice."));
                        break;
                    }
                    used[static_cast<size_t>(block)] = 1;
                    const TTdbBlockEntry& entry = blocks[static_cast<size_t>(block)];
                    // kChainEnd ends a chain at any level; the Info rules below apply only below
                    // level 5.
                    if (entry.Next == TTdbBlockedBinaryFile::kChainEnd) break;
                    if (FLevel < 5 && (isMemo ? entry.Info == 1 : position >= firstInfo)) break;
                    if (!valid(entry.Next)) {
                        report(u"Blob", object, kDamage, RecordText(recNo, field, u"Invalid block in chain."));
                        break;
                    }
                    block = entry.Next;
                }
            }
        }
        if (!fileDone()) break;
    }

    // Every index.
    const int32_t recordCount = RecordCount();
    for (int i = 0; i < kTdbIndexSlots && !stopped; ++i) {
        TTdbIndexFile* index = FIndexFiles[static_cast<size_t>(i)].get();
        if (!index) continue;
        const std::u16string& name = index->Name();
        // An index that is neither open nor able to open still counts as one progress step.
        if (!index->IsOpen() && index->Open() < 0) {
            report(u"Index", name, kFault, u"Index cannot be found");
            fileDone();
            continue;
        }
        const TTdbTreeCheck tree = index->Check();
        // A tree with a structural fault is not walked, so its counts and order are not checked
        // either.
        if (!tree.Fault.empty()) {
            report(u"Index", name, kDamage, u"Index ist corrupt");
            fileDone();
            continue;
        }
        if (tree.ItemCount != recordCount) report(u"Index", name, kDamage, u"Index has wrong number of items");
        if (tree.WrongSortCount > 0) report(u"Index", name, kDamage, u"Index has unordered sequence");
        const TTdbItemLess less = CreateIndexCompare(index->IndexDef());
        std::vector<uint8_t> item = index->CreateLongIndexInfo();
        std::vector<uint8_t> previous;
        int64_t met = 0;
        bool sortReported = false, loop = false;
        // Erster_Index and Naechster_Index return 0 while they deliver an item into item; any
        // other value ends the walk.
        for (int16_t step = index->Erster_Index(item); step == 0; step = index->Naechster_Index(item)) {
            // The first out-of-order pair is reported once; later ones are not.
            if (!previous.empty() && !sortReported && less(item, previous)) {
                report(u"Index", name, kDamage, u"Index is not correctly sorted");
                sortReported = true;
            }
            // More items than records means the walk runs in a circle: with 100 records the 101st
            // item ends it.
            if (++met > recordCount) {
                report(u"Index", name, kDamage, u"Index contains loop");
                loop = true;
                break;
            }
            previous = item;
        }
        // A short count is reported only when the walk ended by itself, not after a loop.
        if (!loop && met < recordCount) report(u"Index", name, kFault, u"Index does not include all table records");
        fileDone();
    }
    // Ends the read begun above; every path after BeginRead reaches this line.
    EndRead();
    if (stopped) report(u"Meta", StdName(), kFault, u"user terminated table analysis");
    return 0;
}
