// The catalog's table administration: temporary tables, the table check into
// its result table, deleting a table with all its files.
#include "engine/core/TdbCatalog.h"

#include "engine/core/dwUtils.h"
#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbFileNames.h"
#include "engine/storage/dwFileSystem.h"

namespace {

// Where the table check reports: one row of the result table per finding.
class TCheckResultsReport : public ITdbCheckReport {
public:
    explicit TCheckResultsReport(TTdbBaseTable& Results) : FResults(Results) {}
    // Each finding becomes one new row, with values set by column number 1 to 5 in the order
    // CheckTable declares the result columns. AddFinding returns nothing, so only the first failed
    // append is kept, as the negated last error code, and later failures are dropped.
    void AddFinding(const TTdbCheckFinding& Finding) override {
        std::vector<uint8_t> record(static_cast<size_t>(FResults.RecordSize()));
        FResults.InitRecord(record.data(), false);
        FResults.SetAsStringW(record.data(), 1, Finding.TableName, false);
        FResults.SetAsStringW(record.data(), 2, Finding.ObjectType, false);
        FResults.SetAsStringW(record.data(), 3, Finding.ObjectName, false);
        FResults.SetUInt8(record.data(), 4, Finding.Severity);
        FResults.SetAsStringW(record.data(), 5, Finding.Description, false);
        if (FResults.AppendRecord(record.data()) < 0 && FFirstError == 0) FFirstError = -FResults.Services()->LastErrorCode();
    }
    // Stays 0 while every append succeeds; CheckTable reads it after each table and stops when it
    // is negative.
    int16_t FFirstError = 0;

private:
    TTdbBaseTable& FResults;
};

} // namespace

// For example, station 3 gives the private directory followed by "tdb3/".
std::u16string TTdbCatalog::TemporaryDirectory() const {
    // One directory per session, so that sessions and programs sharing the
    // private directory do not meet in each other's temporary tables.
    return FServices->PrivateDir() + u"tdb" + Utf8ToUtf16(std::to_string(FServices->FStation)) + u"/";
}

TTdbRltnIdx TTdbCatalog::CreateTemporaryTable(const std::u16string& Name,
                                              const std::vector<TTemporaryColumn>& Columns) {
    // A table already open under this name is closed first, and a failed close ends the call with
    // its negative result.
    if (const TTdbRltnIdx open = FindRltnIdx(Name); open != 0)
        if (const int16_t result = TryCloseRelation(open, false, true); result < 0) return result;
    TdwFileSystem& fs = *FServices->FOSFileSystem;
    const std::u16string directory = TemporaryDirectory();
    fs.ForcePath(directory);
    const std::u16string fileName = TableFileName(directory + Name, 6);
    {
        TTdbBaseTable table(FServices, FPageManager, fs, fileName);
        table.SetLevel(6);
        for (const auto& column : Columns)
            if (const int16_t result =
                    table.AddColumn(column.Name, column.Type, column.Size, 0, column.ColumnSpec, u"");
                result < 0)
                return result;
        if (const int16_t result = table.NewFile({}, {}, {}); result < 0) return result;
    }
    // Temporary makes CheckTable skip the table and makes DeleteTableFiles remove the session
    // directory. If the open fails, the newly written file is deleted.
    const TTdbRltnIdx index = OpenTable(fileName, {}, kTdbRightsNewTable, false, false, true);
    if (index > 0) GetRelation(index)->Temporary = true;
    else fs.DeleteFile(fileName);
    return index;
}

TTdbRltnIdx TTdbCatalog::CheckTable(TTdbRltnIdx RltnIdx, const TTdbProgressFunc& ProgFun) {
    // RltnIdx 0 checks every open table; any other value must name an open base table.
    if (RltnIdx != 0 && !GetBaseTable(RltnIdx)) return Fail(kTdbErrFileNotFound, {Utf8ToUtf16(std::to_string(RltnIdx))});
    const TTdbRltnIdx results = CreateTemporaryTable(
        u"CheckResults", {{u"TableName", kTypeString, 40, {}},
                          {u"ObjectType", kTypeEnum, 0, u"Meta\nTable\nIndex\nBlob"},
                          {u"ObjectName", kTypeString, 40, {}},
                          {u"Severity", kTypeByte, 0, {}},
                          {u"Description", kTypeString, 255, {}}});
    if (results < 0) return results;
    TTdbBaseTable& resultTable = *GetBaseTable(results);
    TCheckResultsReport report(resultTable);
    for (TTdbRltnIdx i = 1; i <= kTdbMaxRltnIdx; ++i) {
        TTdbBaseTable* table = GetBaseTable(i);
        // Skips the result table itself, every temporary table, and, when one table is asked for,
        // all the others.
        if (!table || i == results || (RltnIdx != 0 && i != RltnIdx) || table->Temporary) continue;
        if (const int16_t result = table->Check(report, ProgFun); result < 0) {
            // The error is saved before the result table is closed, because the close could
            // replace the last error; it is set again afterwards.
            const int16_t code = FServices->LastErrorCode();
            const std::u16string message = FServices->LastErrorMsg();
            TryCloseRelation(results, false, true);
            FServices->SetLastError(ETdbEngine::CreateMsg(code, message));
            return result;
        }
        if (report.FFirstError < 0) return report.FFirstError;
    }
    // Flushed and put on its first row, so the caller can read the findings through the returned
    // index.
    resultTable.Flush(false);
    GetAccessor(results)->First();
    return results;
}

int16_t TTdbCatalog::DeleteTable(TTdbRltnIdx RltnIdx) {
    TTdbBaseTable* table = GetBaseTable(RltnIdx);
    if (!table) return Fail(kTdbErrFileNotFound, {Utf8ToUtf16(std::to_string(RltnIdx))});
    if (RelationInUse(RltnIdx) < 0) return Fail(kTdbErrStillAccessed, {table->StdName()});
    return DeleteTableFiles(RltnIdx);
}

// The file names, file system, name and Temporary flag are read first, because the table is closed
// and freed before the files are deleted.
int16_t TTdbCatalog::DeleteTableFiles(TTdbRltnIdx RltnIdx) {
    TTdbBaseTable* table = GetBaseTable(RltnIdx);
    std::vector<std::u16string> files;
    table->GetFileNames(files);
    TdwFileSystem& fs = table->FileSystem();
    const std::u16string stdName = table->StdName();
    const bool temporary = table->Temporary;
    {
        // Close runs under FRelationListSync, the lock CheckUnlock holds while it walks the
        // tables, so the unlock thread never meets a table that is half closed.
        platform::os::TdwCriticalSectionScope lock(FRelationListSync);
        table->Close();
    }
    FreeRelation(RltnIdx);
    int16_t result = 0;
    for (const auto& file : files)
        if (fs.FileExists(file) && !fs.DeleteFile(file) && result == 0) result = Fail(kTdbErrTableInUse, {stdName});
    if (temporary) fs.RemoveDir(TemporaryDirectory());
    return result;
}
