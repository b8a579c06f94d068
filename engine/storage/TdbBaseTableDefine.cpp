// Defining a new stored table (its columns and files) and renaming a table
// with all its files.
#include "engine/storage/TdbBaseTable.h"

#include "engine/core/dwUtils.h"
#include "engine/expr/TdbCollation.h"
#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbBPlusDataFile.h"
#include "engine/storage/TdbFileNames.h"
#include "engine/storage/TdbHeapDataFile.h"

#include <algorithm>

namespace {

// Letters allowed in names up to level 3: ASCII letters and the German umlauts and sharp s.
bool IsLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'Ä' || c == u'Ö' || c == u'Ü' ||
           c == u'ß' || c == u'ä' || c == u'ö' || c == u'ü';
}

// At every level a name has 1 to kMaxColumnNameLength characters, each from 32 to 255; up to level
// 3 it must also start with a letter and go on with letters, digits, '-', '_' or '@', so "2nd"
// fails at level 3 and passes at level 4.
bool IsValidIdentifier(const std::u16string& Name, int16_t Level) {
    if (Name.empty() || Name.size() > kMaxColumnNameLength) return false;
    for (char16_t c : Name)
        if (c < 32 || c > 255) return false;
    if (Level > 3) return true;
    if (!IsLetter(Name[0])) return false;
    return std::all_of(Name.begin() + 1, Name.end(), [](char16_t c) {
        return IsLetter(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' || c == u'@';
    });
}

// Splits on '\n' only: "a\n\nb\n" gives "a", "" and "b", a trailing newline adds no empty line,
// empty text gives none, and a '\r' stays in its line.
std::vector<std::u16string> SplitLines(const std::u16string& Text) {
    std::vector<std::u16string> lines;
    size_t start = 0;
    for (size_t end; (end = Text.find(u'\n', start)) != std::u16string::npos; start = end + 1)
        lines.push_back(Text.substr(start, end - start));
    if (start < Text.size()) lines.push_back(Text.substr(start));
    return lines;
}

// The types whose ColumnSpec names a collation.
bool IsTextType(int16_t Type) {
    return Type == kTypeString || Type == kTypeMemo || Type == kTypeWideString || Type == kTypeWideMemo;
}

} // namespace

// Appends one column definition to FColumnDefs, or returns the first failed check and changes
// nothing. ColumnSpec is the collation of a text column, the value lines of an enum, the
// identifying columns of a record id and the linked table of a link or relation; Size is a string
// length, a record id's start value or a time precision.
int16_t TTdbBaseTable::AddColumn(const std::u16string& Name, int16_t ColumnType, int32_t Size, uint32_t Options,
                                 const std::u16string& ColumnSpec, const std::u16string& RangeOrFormula) {
    auto notAtLevel = [&](const char16_t* Feature) {
        return Fail(kTdbErrNotAtLevel, TTdbMsgArgs{Name, std::u16string(Feature)});
    };
    if (ColumnCount() >= kTdbMaxColumns || FColumnDefs.Count() >= kTdbMaxColumns)
        return Fail(kTdbErrColumnCount, {Name});
    if (!IsValidIdentifier(Name, FLevel)) return Fail(kTdbErrInvalidName, {Name});
    // A record id is exempt here because its nullable flag is cleared in the switch below.
    if ((Options & kColumnNullable) != 0 && ColumnType != kTypeRecordId && !TypeMayBeNullable(ColumnType, FLevel))
        return notAtLevel(u"Nullable");
    if (IsTextType(ColumnType) && !ColumnSpec.empty()) {
        if (FLevel < 6) return notAtLevel(u"Collation");
        if (!ResolveCollationName(ColumnSpec)) return Fail(kTdbErrUnknownCollation, {ColumnSpec});
    }
    // Every type code from kTypeInteger through kTypeGuid needs level 3.
    if (ColumnType >= kTypeInteger && ColumnType <= kTypeGuid && FLevel < 3) return notAtLevel(u"Data type");
    int links = 0;
    // One pass counts the link columns and rejects a name that equals an existing one after
    // UpperCaseName.
    for (size_t i = 0; i < FColumnDefs.Count(); ++i) {
        if (FColumnDefs[i].TypeCode() == kTypeLink) ++links;
        if (UpperCaseName(FColumnDefs[i].Name) == UpperCaseName(Name)) return Fail(kTdbErrDuplicateColumn, {Name});
    }
    // At most nine link columns, as InitSystemIndexes names link indexes sys_In1 to sys_In9.
    if (ColumnType == kTypeLink && links >= 9) return Fail(kTdbErrTooManyLinks, TTdbMsgArgs{});
    const bool formula = (Options & kColumnCalculated) != 0;
    const bool range = (Options & kColumnHasRange) != 0;
    // Text without the formula or range flag is a default value, which needs level 4; memo, blob,
    // relation and wide memo columns take only a range.
    if (!RangeOrFormula.empty()) {
        if (!formula && !range && FLevel < 4) return notAtLevel(u"Default value");
        if (!range && (ColumnType == kTypeMemo || ColumnType == kTypeBlob || ColumnType == kTypeRelation ||
                       ColumnType == kTypeWideMemo))
            return notAtLevel(u"Default value");
    }
    int32_t length = Size;
    switch (ColumnType) {
    case kTypeString:
        if (Size <= 0) return Fail(kTdbErrFieldSizeZero, {Name});
        // Strings up to 255 characters below level 4 and up to 32764 at any level.
        if ((FLevel < 4 && Size > 255) || Size > 32764) return notAtLevel(u"String length");
        break;
    case kTypeWideString:
        if (Size <= 0) return Fail(kTdbErrFieldSizeZero, {Name});
        if (Size >= 16383) return notAtLevel(u"String length");
        break;
    case kTypeEnum: {
        const std::vector<std::u16string> values = SplitLines(ColumnSpec);
        if (FLevel < 6) {
            // Below level 6 an enum has at most 15 values of at most 20 characters; at level 6 up
            // to 255 values of at most 40, and a longer value fails as an invalid name.
            if (values.size() > 15) return notAtLevel(u"Enum value count");
            for (const auto& value : values)
                if (value.size() > 20) return notAtLevel(u"Enum value length");
        } else {
            if (values.size() >= 256) return notAtLevel(u"Enum value count");
            for (const auto& value : values)
                if (value.size() > 40) return Fail(kTdbErrInvalidName, {value});
        }
        break;
    }
    case kTypeRecordId:
        // A record id is never nullable; Size is its first id and must be at least 1.
        Options &= ~kColumnNullable;
        if (Size < 1) return notAtLevel(u"Start value");
        break;
    case kTypeLink:
    case kTypeRelation:
        if (ColumnSpec.empty()) return Fail(kTdbErrLinkedTableMissing, TTdbMsgArgs{});
        break;
    case kTypeTime:
        // Size 0 picks precision 3 from level 4 and 2 below; 1 or 2 give 2, 3 gives 3, larger
        // gives 4. Below level 4 only 2 passes, so Size 3 at level 3 fails.
        length = Size == 0 ? (FLevel >= 4 ? 3 : 2) : Size <= 2 ? 2 : Size == 3 ? 3 : 4;
        if (FLevel < 4 && length != 2) return notAtLevel(u"Time precision");
        break;
    default: break;
    }

    std::unique_ptr<TTdbColumnDef> column =
        CreateStoredColumn(FLevel, Name, ColumnType, length, (Options & kColumnNullable) != 0);
    // The null flags come from the nullable argument to CreateStoredColumn and are not copied from
    // Options.
    column->Options |= Options & ~(kColumnNullable | kColumnHasNullByte);
    if (auto* text = dynamic_cast<TTdbTextColumnDef*>(column.get())) text->CollationName = ColumnSpec;
    if (auto* enumeration = dynamic_cast<TTdbEnumColumnDef*>(column.get()))
        enumeration->ValueNames = SplitLines(ColumnSpec);
    if (auto* recordId = dynamic_cast<TTdbRecordIdColumnDef*>(column.get())) {
        recordId->StartValue = Size;
        recordId->IndexSpec = ColumnSpec; // the columns that identify a record to its users
    }
    if (auto* link = dynamic_cast<TTdbAdlColumnDef*>(column.get())) link->LinkedTable = ColumnSpec;
    if (formula) column->CalculationSource = RangeOrFormula;
    // Checked after creation because the column's stored size is only known then; on failure the
    // new column is dropped.
    if (FColumnDefs.RecordSize() + column->Size >= kTdbMaxRecordSize) return Fail(kTdbErrColumnCount, {Name});
    // The new column goes at the current end of the record.
    column->Position = FColumnDefs.RecordSize();
    FColumnDefs.Add(std::move(column));
    return 0;
}

// A new table's files are made in a directory of their own beside the table
// ("~" + table name + ".new"), made durable there, and moved into place, the
// table file last: a program killed at any moment leaves no table (and perhaps
// a memo or blob file the next creation replaces) or the whole table, never a
// torn table file or one without its memo file.
int16_t TTdbBaseTable::NewFile(const TTdbCheckDefs& CheckDefs, const TTdbCandidateKeyDefs& KeyDefs,
                               const TTdbForeignKeyDefs& ForeignKeyDefs) {
    // A new table needs an encryption; if none is set and none can be created, the creation fails
    // as a wrong key.
    if (!FCryptor.HasEncryption() && !FCryptor.CreateEncryption())
        return Fail(kTdbErrWrongKey, TTdbMsgArgs{});
    if (FFileSystem->FileExists(FFileName)) return Fail(kTdbErrFileExists, {FFileName});
    // Positions come first, as RecordSize below depends on them.
    FColumnDefs.AssignPositions();
    // Level 6 tables whose first column is a record id named _XXX and whose records fit in 16384
    // bytes get a TTdbBPlusDataFile; all others a TTdbHeapDataFile.
    const bool organisedById = FLevel >= 6 && FColumnDefs.Count() > 0 &&
                               FColumnDefs[0].TypeCode() == kTypeRecordId && FColumnDefs[0].Name == u"_XXX" &&
                               FColumnDefs.RecordSize() <= 16384;
    // Same split as the check: memo columns need the memo file, blob and wide memo columns the
    // blob file.
    bool memo = false, blob = false;
    for (size_t i = 0; i < FColumnDefs.Count(); ++i) {
        const int16_t type = FColumnDefs[i].TypeCode();
        memo = memo || type == kTypeMemo;
        blob = blob || type == kTypeBlob || type == kTypeWideMemo;
    }
    const std::u16string directory = TableDirectory(FFileName);
    // For table Orders in directory D the stage is D~Orders.new, and the staged table file keeps
    // the table file's own name inside it.
    const std::u16string stage = directory + u"~" + TableBaseName(FFileName) + u".new";
    const std::u16string staged = stage + u"/" + FFileName.substr(directory.size());
    // Staged name and final name of each file, the table file last.
    std::vector<std::pair<std::u16string, std::u16string>> files;
    if (memo) files.emplace_back(MemoFileName(staged, FLevel), MemoFileName(FFileName, FLevel));
    if (blob) files.emplace_back(BlobFileName(staged, FLevel), BlobFileName(FFileName, FLevel));
    files.emplace_back(staged, FFileName);
    const auto cleanUp = [&] {
        for (const auto& file : files)
            if (FFileSystem->FileExists(file.first)) FFileSystem->DeleteFile(file.first);
        FFileSystem->RemoveDir(stage);
    };
    // Runs before ForcePath and again on every exit after it; files already moved to their final
    // names no longer exist under their staged names and are left alone.
    cleanUp(); // what a killed creation left
    if (!FFileSystem->ForcePath(stage)) return Fail(kTdbErrWriteFailed, {FFileSystem->ExpandFileName(stage)});

    std::unique_ptr<TTdbDataFile> file;
    if (organisedById) file = std::make_unique<TTdbBPlusDataFile>(*FServices, *FPageManager, *FFileSystem, staged);
    else file = std::make_unique<TTdbHeapDataFile>(*FServices, *FPageManager, *FFileSystem, staged);
    // Ids start at StartValue, at least 1.
    if (const auto* idColumn = FColumnDefs.RecordIdColumn()) file->SetNextRecordId(std::max(idColumn->StartValue, 1));
    if (const int16_t result = file->NewFile(FLevel, FCryptor, FCapacity, FCollationName, FTypeDefs, FColumnDefs,
                                             CheckDefs, KeyDefs, ForeignKeyDefs);
        result < 0) {
        file.reset();
        cleanUp();
        return result;
    }
    SetRights(kTdbRightsNewTable);
    int16_t result = 0;
    if (memo) {
        auto memoFile = MakeMemoFile();
        // Each file is made under its staged name, but a failure reports the final name.
        memoFile->Storage()->SetName(MemoFileName(staged, FLevel));
        if (memoFile->NewFile() < 0) result = Fail(kTdbErrWriteFailed, {MemoFileName(FFileName, FLevel)});
    }
    if (result == 0 && blob) {
        auto blobFile = MakeBlobFile();
        blobFile->Storage()->SetName(BlobFileName(staged, FLevel));
        if (blobFile->NewFile() < 0) result = Fail(kTdbErrWriteFailed, {BlobFileName(FFileName, FLevel)});
    }
    if (result == 0 && file->Flush() < 0) result = Fail(kTdbErrWriteFailed, {FFileName});
    if (result < 0) file->Undo();
    file->Close();
    file.reset();
    // Durable before they get their names.
    for (size_t i = 0; result == 0 && i < files.size(); ++i) {
        // A staged file that cannot be opened or flushed fails the creation before any file is
        // moved.
        const int32_t handle = FFileSystem->OpenFile(files[i].first, kModeReadWrite | kModeShareDenyNone);
        const bool synced = TdwFileSystem::IsValidHandle(handle) && FFileSystem->FlushFile(handle);
        if (TdwFileSystem::IsValidHandle(handle)) FFileSystem->CloseFile(handle);
        if (!synced) result = Fail(kTdbErrWriteFailed, {FFileSystem->ExpandFileName(files[i].second)});
    }
    for (size_t i = 0; result == 0 && i < files.size(); ++i) {
        const bool last = i + 1 == files.size();
        // The memo or blob file of a killed creation gives way; a table file
        // another program made meanwhile does not.
        const bool moved = last ? FFileSystem->RenameFile(files[i].first, files[i].second)
                                : FFileSystem->ReplaceFile(files[i].first, files[i].second);
        // If the table file's rename fails and a file now has the table's name, the error is that
        // the file exists, not a write failure.
        if (!moved) {
            result = last && FFileSystem->FileExists(FFileName)
                         ? Fail(kTdbErrFileExists, {FFileName})
                         : Fail(kTdbErrWriteFailed, {FFileSystem->ExpandFileName(files[i].second)});
        } else if (last && !FFileSystem->SyncDirectory(directory)) {
            // The table is there; only its name may not be durable yet.
            result = Fail(kTdbErrWriteFailed, {FFileSystem->ExpandFileName(FFileName)});
        }
    }
    // Removes the stage directory on success as well; on failure it also removes the staged files
    // not yet moved.
    cleanUp();
    return result;
}

// Keeps the directory and extension and takes only the base name of NewName; memo, blob and index
// files follow the table file's name.
int16_t TTdbBaseTable::Rename(const std::u16string& NewName) {
    const std::u16string extension = FFileName.substr(TableDirectory(FFileName).size() + TableBaseName(FFileName).size());
    const std::u16string newFile = TableDirectory(FFileName) + TableBaseName(NewName) + extension;
    if (FFileSystem->FileExists(newFile)) return Fail(kTdbErrFileExists, {newFile});
    // Index names are written under the exclusive lock; the files are renamed only after Close.
    if (const int16_t result = BeginExclusive(); result < 0) return result;
    // Old and new name of every index file, then every file goes under its new name.
    std::vector<std::pair<std::u16string, std::u16string>> renames;
    renames.emplace_back(FFileName, newFile);
    const std::pair<std::u16string, std::u16string> longValues[] = {
        {MemoFileName(FFileName, FLevel), MemoFileName(newFile, FLevel)},
        {BlobFileName(FFileName, FLevel), BlobFileName(newFile, FLevel)}};
    for (const auto& pair : longValues)
        if (FFileSystem->FileExists(pair.first)) renames.push_back(pair);
    for (const auto& index : FIndexFiles)
        if (index)
            renames.emplace_back(IndexFileName(FFileName, index->Name(), FLevel),
                                 IndexFileName(newFile, index->Name(), FLevel));
    int16_t result = WriteIndNames(false);
    EndExclusive();
    // Rights survive Close and are set again before the table reopens.
    const uint16_t rights = Rights();
    Close();
    for (size_t i = 0; result == 0 && i < renames.size(); ++i) {
        // Files missing on disk, such as an index that never opened, are skipped.
        if (!FFileSystem->FileExists(renames[i].first)) continue;
        if (!FFileSystem->RenameFile(renames[i].first, renames[i].second)) {
            result = Fail(kTdbErrWriteFailed, {renames[i].first});
            // What was renamed goes back, so the table stays whole under its old name.
            while (i-- > 0) FFileSystem->RenameFile(renames[i].second, renames[i].first);
        }
    }
    // FFileName changes only after every rename succeeded; the table reopens under whichever name
    // holds all its files.
    if (result == 0) FFileName = newFile;
    SetRights(rights);
    const int16_t opened = Open(false);
    // A failed reopen or Setup is returned instead of the rename result.
    if (opened < 0) return opened;
    if (const int16_t setup = Setup(false); setup < 0) return setup;
    return result;
}
