// Indexes of a relation: names, specifications, finding and creating indexes,
// and the keys built from records and from text.
#include "engine/core/TdbRelation.h"

#include "engine/expr/TdbDataBytes.h"
#include "engine/expr/TdbDataTypes.h"
#include "engine/storage/TdbFileNames.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace {

// Decimal text of a value, made through std::to_string and UTF-8.
std::u16string Number(int64_t value) { return Utf8ToUtf16(std::to_string(value)); }

// Only the space character is trimmed; tabs and other blanks stay.
std::u16string_view TrimBlanks(std::u16string_view text) {
    while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
    return text;
}

// The parts of a search text, trimmed; the empty text has none.
std::vector<std::u16string_view> SplitKeyText(std::u16string_view text, char16_t separator) {
    std::vector<std::u16string_view> parts;
    if (text.empty()) return parts;
    size_t start = 0;
    // Each separator closes one part, so "a, b,,c" gives "a", "b", "" and "c", a trailing
    // separator adds an empty last part, and " " gives one empty part.
    for (size_t end; (end = text.find(separator, start)) != std::u16string_view::npos; start = end + 1)
        parts.push_back(TrimBlanks(text.substr(start, end - start)));
    parts.push_back(TrimBlanks(text.substr(start)));
    return parts;
}

// Whether the key comparison orders values of the type.
bool IsKeyType(const TTdbDataType* type) {
    switch (type->ColumnType()) {
    case kTypeNull:
    case kTypeMemo:
    case kTypeBlob:
    case kTypeRelation:
    case kTypeWideMemo:
    case kTypeBinary: return false;
    // A type is usable as a key only with a fixed positive size that still fits
    // kTdbMaxIndexItemSize with four more bytes.
    default: return type->DataSize() > 0 && type->DataSize() + 4 <= kTdbMaxIndexItemSize;
    }
}

// The characters of a string column that fit in a key part of that size.
int32_t CharsInPart(int16_t typeCode, int32_t partSize, int32_t fieldSize, bool hasNullByte) {
    const int32_t flagBytes = hasNullByte ? 1 : 0;
    if (typeCode == kTypeWideString) return std::max(0, (partSize - flagBytes - 2) / 2);
    const int32_t prefix = fieldSize - flagBytes <= 256 ? 1 : 2;
    return std::max(0, partSize - flagBytes - prefix);
}

// Items shorter than four bytes count as record number 0, which the callers treat as "no record"
// or an open range end.
int32_t RecordNoOf(std::span<const uint8_t> item) {
    return item.size() >= 4 ? tdbdata::ReadInt32(item.data()) : 0;
}

} // namespace

// ---- names and specifications ------------------------------------------------------------------

int16_t TTdbRelation::GetIndexNo(const std::u16string& IndexName) const {
    // Names are tried in order against the primary key (level 4 and up only), the id index, the
    // Inr index, and then each open index file.
    const int16_t level = Level();
    auto same = [](std::u16string_view a, std::u16string_view b) { return CompareOwnOrder(a, b, 0) == 0; };
    if (level >= 4 && FPrimIndexNo >= 0 && same(IndexName, PrimaryKeyIndexName())) return FPrimIndexNo;
    if (FIdIndexNo >= 0 && same(IndexName, IdIndexName(FullName(), level))) return FIdIndexNo;
    if (FInrIndexNo >= 0 && same(IndexName, InrIndexName(FullName(), level))) return FInrIndexNo;
    std::u16string name = IndexName;
    // Below level 4 a bare name gets the ".ind" extension, so "cust" looks for "cust.ind" while
    // "cust.idx" is used as given.
    if (level < 4 && name.find(u'.') == std::u16string::npos) name += u".ind";
    for (int32_t i = FirstIndexNo(); i <= LastIndexNo(); ++i) {
        const TTdbIndexFile* index = GetIndexFile(static_cast<TTdbIndexNo>(i));
        if (index && index->IsOpen() && index->IsSameName(name)) return static_cast<int16_t>(i);
    }
    return Fail(kTdbErrIndexNotFound, TTdbMsgArgs{IndexName});
}

// Opens the index file lazily; with CheckSize it also builds the key layout so a definition that
// no longer fits the columns turns into an error result instead of an exception.
int16_t TTdbRelation::CheckIndexOpen(TTdbIndexNo IndexNo, bool CheckSize) const {
    TTdbIndexFile* index = GetIndexFile(IndexNo);
    if (!index) return Fail(kTdbErrIndexNotFound, TTdbMsgArgs{u"Index#" + Number(IndexNo)});
    if (!index->IsOpen()) {
        const int16_t result = index->Open();
        if (result < 0) return result;
    }
    if (CheckSize) {
        try {
            KeyLayout(index->IndexDef());
        } catch (const Exception& error) {
            return Fail(error);
        }
    }
    return 0;
}

// Returns null with Result negative when the index is missing, cannot be opened or fails the
// check; otherwise Result is 0.
TTdbIndexFile* TTdbRelation::UsableIndex(TTdbIndexNo IndexNo, int16_t& Result) const {
    Result = CheckIndexOpen(IndexNo);
    return Result < 0 ? nullptr : GetIndexFile(IndexNo);
}

std::u16string TTdbRelation::GetIndexSpecification(TTdbIndexNo IndexNo, bool Readable, bool FieldNumbers,
                                                   int WithSize, bool Reverse) const {
    // An index that cannot be opened gives empty text rather than an error code.
    if (CheckIndexOpen(IndexNo) < 0) return {};
    std::vector<TTdbSortColumn> columns;
    // Column names and sizes are handed over in column order so the definition's field numbers can
    // be turned into names.
    for (size_t i = 0; i < FColumnDefs.Count(); ++i) columns.push_back({FColumnDefs[i].Name, FColumnDefs[i].Size});
    return GetIndexFile(IndexNo)->IndexDef().CalcSpecification(columns, Level(), Readable, FieldNumbers,
                                                              WithSize, Reverse);
}

int16_t TTdbRelation::CalcIndexDefinition(const std::u16string& IndexSpecification, bool Unique,
                                          TTdbSortDef& IndexDef) const {
    try {
        // A calculated specification becomes a one-level definition whose single item carries the
        // calculation's result type and size; it needs the factory and a result type that
        // IsKeyType accepts.
        if (IsCalculatedSpecification(IndexSpecification)) {
            if (!FKeyCalculationFactory) throw ETdbEngine(kTdbErrInvalidIndexSpec, IndexSpecification);
            std::unique_ptr<TTdbKeyCalculation> calculation =
                FKeyCalculationFactory(*this, CalculatedSpecificationText(IndexSpecification));
            const TTdbDataType* type = calculation ? calculation->ResultType() : nullptr;
            if (!type || !IsKeyType(type)) throw ETdbEngine(kTdbErrInvalidIndexSpec, IndexSpecification);
            TTdbSortDef def;
            def.IsCalculated = true;
            def.IsUnique = Unique;
            // Variable-size keys exist only at level 6 and up, and only for string results.
            def.IsVarSize = Level() >= 6 && IsStringTypeCode(type->ColumnType());
            def.LevelCount = 1;
            def.Items[0] = {static_cast<uint8_t>(type->ColumnType()), 0, static_cast<int16_t>(type->DataSize()), false};
            def.FSource = IndexSpecification;
            def.FCalculation = std::move(calculation);
            def.CalcSize();
            IndexDef = std::move(def);
            return 0;
        }
        std::vector<TTdbSpecColumn> columns;
        for (size_t i = 0; i < FColumnDefs.Count(); ++i)
            columns.push_back({FColumnDefs[i].TypeCode(), FColumnDefs[i].Size});
        // Column names in the specification are matched with the services' case sensitivity
        // setting.
        const bool caseSensitive = FServices->FCaseSensitive;
        IndexDef = ParseColumnSpecification(
            IndexSpecification, columns,
            [this, caseSensitive](std::u16string_view name) { return FindColumn(name, caseSensitive); }, Level(),
            Unique);
        return 0;
    } catch (const Exception& error) {
        return Fail(error);
    }
}

// The calculation is owned by its definition, so the copy gets a new one built by the factory from
// the same source, with "@" marking program language; without a factory the copy has none, which
// KeyLayout then rejects for a calculated definition.
TTdbSortDef TTdbRelation::CopySortDef(const TTdbSortDef& IndexDef) const {
    TTdbSortDef copy;
    copy.FName = IndexDef.FName;
    copy.FSource = IndexDef.FSource;
    copy.IsUnique = IndexDef.IsUnique;
    copy.IsVarSize = IndexDef.IsVarSize;
    copy.IsCalculated = IndexDef.IsCalculated;
    copy.LevelCount = IndexDef.LevelCount;
    copy.Items = IndexDef.Items;
    copy.FSize = IndexDef.FSize;
    if (IndexDef.FCalculation && FKeyCalculationFactory) {
        const TTdbSortCalculation& calculation = *IndexDef.FCalculation;
        copy.FCalculation = FKeyCalculationFactory(
            *this, (calculation.IsProgramLanguage() ? u"@" : u"") + calculation.Source());
    }
    return copy;
}

// ---- finding and creating indexes ------------------------------------------------------------------

TTdbSortNo TTdbRelation::FindIndex(const TTdbSortDef& IndexDef, TTdbIndexFindOptions Options, bool& Reverse) {
    // Only the native sort order is considered, and only with tifoIncludeSpecial; any other
    // request yields -1.
    Reverse = false;
    if ((Options & tifoIncludeSpecial) &&
        GetNativeSortDef().Covers(IndexDef, (Options & tifoNoReverse) == 0, Reverse))
        return kTdbNativeSortNo;
    // Covers may have set Reverse even when it failed, so it is reset before reporting no match.
    Reverse = false;
    return -1;
}

TTdbSortNo TTdbRelation::FindStoredIndex(const TTdbSortDef& IndexDef, TTdbIndexFindOptions Options,
                                         bool& Reverse) {
    Reverse = false;
    // Index files are scanned first to last and the first match wins; a closed one is opened
    // unless tifoNoOpen is set, and one that fails to open is skipped.
    for (int32_t i = FirstIndexNo(); i <= LastIndexNo(); ++i) {
        TTdbIndexFile* index = GetIndexFile(static_cast<TTdbIndexNo>(i));
        if (!index) continue;
        if (!index->IsOpen() && ((Options & tifoNoOpen) || index->Open() < 0)) continue;
        bool reverse = false;
        // tifoExact demands an equal definition; otherwise any index that covers it counts, read
        // backwards too unless tifoNoReverse is set.
        const bool passes = (Options & tifoExact)
                                ? index->IndexDef().Equals(IndexDef, reverse)
                                : index->IndexDef().Covers(IndexDef, (Options & tifoNoReverse) == 0, reverse);
        if (passes) {
            Reverse = reverse;
            return static_cast<TTdbSortNo>(i);
        }
    }
    // With tifoCreate and no match, a temporary index is created when the relation is writable and
    // has a record count; a failed creation returns -1.
    if ((Options & tifoCreate) && !ReadOnly() && RecordCount() >= 0) {
        const int16_t result = CreateTempIndex(CopySortDef(IndexDef));
        return result >= 0 ? result : -1;
    }
    return -1;
}

TTdbSortNo TTdbRelation::FindIndex(const std::u16string& SortOrder, TTdbIndexFindOptions Options, bool& Reverse) {
    Reverse = false;
    TTdbSortDef def;
    if (CalcIndexDefinition(SortOrder, false, def) < 0) return -1;
    return FindIndex(def, Options, Reverse);
}

TTdbSortNo TTdbRelation::FindIndexChecked(const std::u16string& SortOrder, TTdbIndexFindOptions Options,
                                          bool& Reverse) {
    Reverse = false;
    TTdbSortDef def;
    if (CalcIndexDefinition(SortOrder, false, def) < 0) return -1;
    const TTdbSortNo result = FindIndex(def, Options, Reverse);
    // No suitable index becomes the negated code -kTdbErrNoSuitableIndex, returned without going
    // through Fail.
    return result < 0 ? -kTdbErrNoSuitableIndex : result;
}

int16_t TTdbRelation::CreateTempIndex(TTdbSortDef IndexDef) {
    int16_t result = -kTdbErrIndexFileExists;
    // Numbers 1 to 99 are tried for the temporary name; a name already existing or open moves on,
    // any other result, success included, is returned at once.
    for (int32_t number = 1; number <= 99; ++number) {
        result = NewIndex(TemporaryIndexName(StdName(), number, Level()), IndexDef, GetCapacity());
        if (result != -kTdbErrIndexFileExists && result != -kTdbErrIndexAlreadyOpen) return result;
    }
    // If all 99 names are taken, the last exists-or-open error is returned.
    return result;
}

// ---- key layouts and comparison ---------------------------------------------------------------------

const TTdbKeyCalculation* TTdbRelation::KeyCalculationOf(const TTdbSortDef& IndexDef) const {
    // Null when the definition has no calculation or one of another kind.
    return dynamic_cast<const TTdbKeyCalculation*>(IndexDef.FCalculation.get());
}

TTdbKeyLayout TTdbRelation::KeyLayout(const TTdbSortDef& IndexDef) const {
    // Messages name the index by its name, or by its source text when it has none.
    const std::u16string& name = IndexDef.FName.empty() ? IndexDef.FSource : IndexDef.FName;
    auto inconsistent = [&name]() { return ETdbEngine(kTdbErrIndexDefinition, name); };
    std::vector<TTdbKeyPart> parts;
    // Each check below throws, so callers must catch; the level count must lie in
    // 1..kTdbMaxSortLevels.
    if (IndexDef.LevelCount < 1 || IndexDef.LevelCount > static_cast<int16_t>(kTdbMaxSortLevels)) throw inconsistent();
    if (IndexDef.IsCalculated) {
        const TTdbKeyCalculation* calculation = KeyCalculationOf(IndexDef);
        if (!calculation || IndexDef.LevelCount != 1) throw inconsistent();
        const TTdbDataType* type = calculation->ResultType();
        const TTdbSortItem& item = IndexDef.Items[0];
        // A calculated key must still have the result type and size stored in its single item.
        if (type->ColumnType() != item.TypeCode || type->DataSize() != item.Size) throw inconsistent();
        TTdbKeyPart part;
        part.TypeCode = type->ColumnType();
        part.Level = type->Level();
        part.FieldSize = type->DataSize();
        part.PartSize = item.Size;
        part.HasNullByte = type->HasNullByte();
        part.Descending = item.Descending;
        if (auto text = dynamic_cast<const TTdbStringType*>(type)) {
            part.LocaleId = text->LocaleId();
            part.Options = text->StrCmpOptions();
        }
        parts.push_back(part);
    } else {
        for (int16_t i = 0; i < IndexDef.LevelCount; ++i) {
            const TTdbSortItem& item = IndexDef.Items[i];
            // Each level must name an existing column whose type code is still the one stored in
            // the item.
            if (item.FieldNo < 1 || item.FieldNo > ColumnCount()) throw inconsistent();
            const TTdbColumnDef& column = GetColumnDef(item.FieldNo);
            if (column.TypeCode() != item.TypeCode) throw inconsistent();
            TTdbKeyPart part;
            part.TypeCode = column.TypeCode();
            part.Level = Level();
            part.FieldPos = column.Position;
            part.FieldSize = column.Size;
            part.PartSize = item.Size;
            part.HasNullByte = column.HasNullByte();
            part.Descending = item.Descending;
            if (auto text = dynamic_cast<const TTdbStringType*>(GetColumnType(item.FieldNo))) {
                part.LocaleId = text->LocaleId();
                part.Options = text->StrCmpOptions();
            }
            parts.push_back(part);
        }
    }
    // Variable-size layout is used only when the definition asks for it and the relation is at
    // level 6 or above.
    TTdbKeyLayout layout(std::move(parts), IndexDef.IsVarSize && Level() >= 6, name);
    // FSize 0 means not set; any other stored size must equal the layout's largest item size.
    if (IndexDef.FSize != 0 && IndexDef.FSize != layout.MaxItemSize()) throw inconsistent();
    return layout;
}

TTdbItemLess TTdbRelation::CreateIndexCompare(const TTdbSortDef& IndexDef) const {
    // The layout is built once and shared, so the returned comparer owns it and stays cheap to
    // copy; a bad definition throws here, not on each compare.
    auto layout = std::make_shared<const TTdbKeyLayout>(KeyLayout(IndexDef));
    return [layout](std::span<const uint8_t> X, std::span<const uint8_t> Y) {
        bool unique = true;
        // The comparer always uses options 0 and discards the unique flag.
        return layout->Less(X, Y, 0, unique);
    };
}

bool TTdbRelation::IndexLess(const TTdbSortDef& IndexDef, std::span<const uint8_t> X, std::span<const uint8_t> Y,
                             TStrCmpOptions Options, bool& Unique) const {
    // Builds the layout anew on every call and can throw for a bad definition.
    return KeyLayout(IndexDef).Less(X, Y, Options, Unique);
}

int32_t TTdbRelation::FindSortKeyDiff(std::span<const uint8_t> Value1, std::span<const uint8_t> Value2,
                                      const TTdbSortDef& SortDef) const {
    return KeyLayout(SortDef).EqualParts(Value1, Value2);
}

bool TTdbRelation::IsSameIndexKey(std::span<const uint8_t> Value1, std::span<const uint8_t> Value2,
                                  const TTdbSortDef& IndexDef) const {
    // Keys count as the same when EqualParts reaches the definition's level count.
    return FindSortKeyDiff(Value1, Value2, IndexDef) >= IndexDef.LevelCount;
}

bool TTdbRelation::IsSameIndexInfo(std::span<const uint8_t> Value1, std::span<const uint8_t> Value2,
                                   const TTdbSortDef& IndexDef) const {
    // Value2 must also carry a nonzero record number, so an open bound never counts as the same
    // index entry.
    return IsSameIndexKey(Value1, Value2, IndexDef) && RecordNoOf(Value2) != 0;
}

int16_t TTdbRelation::TestFilterRange(TTdbIndexNo IndexNo, std::span<const uint8_t> RangeLower,
                                      std::span<const uint8_t> RangeUpper, std::span<const uint8_t> TestIndexInfo,
                                      TStrCmpOptions Options) const {
    // Returns 1 when TestIndexInfo lies outside the range and 0 when it is inside; an unusable
    // index or an exception also gives 0.
    int16_t result = 0;
    const TTdbIndexFile* index = UsableIndex(IndexNo, result);
    if (!index) return 0;
    try {
        const TTdbKeyLayout layout = KeyLayout(index->IndexDef());
        bool unique = true;
        // A bound with record number 0 is open, so only bounds that carry a record number are
        // tested.
        if (RecordNoOf(RangeUpper) != 0 && layout.Less(RangeUpper, TestIndexInfo, Options, unique)) return 1;
        if (RecordNoOf(RangeLower) != 0 && layout.Less(TestIndexInfo, RangeLower, Options, unique)) return 1;
        return 0;
    } catch (const Exception& error) {
        Fail(error);
        return 0;
    }
}

// ---- keys ------------------------------------------------------------------------------------------------

int32_t TTdbRelation::BuildKey(const uint8_t* RecBuffer, const TTdbSortDef& IndexDef, const TTdbKeyLayout& Layout,
                               int32_t RecordNo, std::span<uint8_t> IndexInfo) const {
    // A calculated key is evaluated, copied into a scratch field of the part's field size, and
    // built from that buffer instead of the record.
    if (!IndexDef.IsCalculated) return Layout.Build(RecBuffer, RecordNo, IndexInfo);
    const TTdbKeyCalculation* calculation = KeyCalculationOf(IndexDef);
    TTdbDataValue result;
    calculation->Evaluate(RecBuffer, result);
    std::vector<uint8_t> field(static_cast<size_t>(Layout.Part(0).FieldSize));
    calculation->ResultType()->CopyTo(result, field.data());
    return Layout.Build(field.data(), RecordNo, IndexInfo);
}

int32_t TTdbRelation::CalcIndexInfo(const uint8_t* RecBuffer, const TTdbSortDef& IndexDef, int32_t RecordNo,
                                    std::span<uint8_t> IndexInfo) {
    try {
        // Builds a new layout on every call and turns layout or build exceptions into a negative
        // result.
        return BuildKey(RecBuffer, IndexDef, KeyLayout(IndexDef), RecordNo, IndexInfo);
    } catch (const Exception& error) {
        return Fail(error);
    }
}

void TTdbRelation::CalcRecordIdIndexInfo(int32_t RecordId, int32_t RecordNo, std::span<uint8_t> IndexInfo) const {
    // The item needs at least 8 bytes: the record number at offset 0 and the record id at offset
    // 4, with the rest zeroed and a negative id written as 0; a short buffer throws rather than
    // returning an error.
    if (IndexInfo.size() < 8) throw ETdbEngine(kTdbErrInvalidParameter, std::u16string(u"IndexInfo"));
    std::fill(IndexInfo.begin(), IndexInfo.end(), 0);
    tdbdata::WriteUInt32(IndexInfo.data(), static_cast<uint32_t>(RecordNo));
    tdbdata::WriteUInt32(IndexInfo.data() + 4, static_cast<uint32_t>(std::max(RecordId, 0)));
}

int16_t TTdbRelation::StringToIndex(TTdbIndexNo IndexNo, std::u16string_view Str, int32_t RecordNo,
                                    char16_t Separator, std::span<uint8_t> IndexInfo) {
    int16_t result = 0;
    const TTdbIndexFile* index = UsableIndex(IndexNo, result);
    // Whatever made the index unusable, the result is kTdbErrIndexDefinition, naming the index
    // file and appending the earlier last error message.
    if (!index) {
        // -28 whatever failed; the last error says 28 too, followed by why.
        const TTdbIndexFile* file = GetIndexFile(IndexNo);
        const std::u16string name = file ? file->Name() : u"Index#" + Number(IndexNo);
        const std::u16string message =
            FormatTdbMessage(TdbMessageTemplate(kTdbErrIndexDefinition), {name}).value_or(name);
        return FServices->SetLastError(
            ETdbEngine::CreateMsg(kTdbErrIndexDefinition, message + u". " + FServices->LastErrorMsg()));
    }
    try {
        const TTdbSortDef& def = index->IndexDef();
        const TTdbKeyLayout layout = KeyLayout(def);
        const std::vector<std::u16string_view> parts = SplitKeyText(Str, Separator);
        // A missing part is the bound's end of its level.
        auto fill = [&](const TTdbDataType* type, size_t level, bool descending, uint8_t* field) {
            TTdbDataValue value;
            // RecordNo picks the bound: kTdbUpperRecordNo on an ascending level or 1 on a
            // descending one fills a missing part with the maximum, every other case with the
            // minimum; RecordNo 0 always gives the minimum.
            if (level < parts.size())
                type->ConvertFromString(value, parts[level]);
            else if ((!descending && RecordNo == kTdbUpperRecordNo) || (descending && RecordNo == 1))
                type->GetMaximum(value);
            else
                type->GetMinimum(value);
            type->CopyTo(value, field);
        };
        // A calculated key has one level, so only the first text part is used.
        if (def.IsCalculated) {
            const TTdbDataType* type = KeyCalculationOf(def)->ResultType();
            std::vector<uint8_t> field(static_cast<size_t>(type->DataSize()));
            fill(type, 0, def.Items[0].Descending, field.data());
            layout.Build(field.data(), RecordNo, IndexInfo);
            return 0;
        }
        // Only the key columns of the cleared scratch record are filled, at their field positions,
        // which is where Build reads them.
        uint8_t* record = ClearedRecBuffer();
        for (int16_t i = 0; i < def.LevelCount; ++i) {
            const TTdbSortItem& item = def.Items[i];
            fill(GetColumnType(item.FieldNo), static_cast<size_t>(i), item.Descending,
                 record + GetFieldPos(item.FieldNo));
        }
        layout.Build(record, RecordNo, IndexInfo);
        return 0;
    } catch (const Exception& error) {
        return Fail(error);
    }
}

int16_t TTdbRelation::CalcRangeInfo(TTdbAccessType AccessType, TTdbIndexNo IndexNo, std::u16string_view IndStr,
                                    std::span<uint8_t> IndexInfo, char16_t Separator, bool First) {
    // For index access the text is key text, with record number 1 for the lower bound and
    // kTdbUpperRecordNo for the upper one.
    if (AccessType == tatIndex)
        return StringToIndex(IndexNo, IndStr, First ? 1 : kTdbUpperRecordNo, Separator, IndexInfo);
    if (IndexInfo.size() < 4) return Fail(kTdbErrInvalidParameter, TTdbMsgArgs{u"IndexInfo"});
    const std::string text = Utf16ToUtf8(TrimBlanks(IndStr));
    int32_t recordNo = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), recordNo);
    // Otherwise the trimmed text must be a whole number with nothing after it; "12" passes while
    // "12a" and "" fail.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return Fail(kTdbErrInvalidNumber, TTdbMsgArgs{std::u16string(IndStr)});
    std::fill(IndexInfo.begin(), IndexInfo.end(), 0);
    // The record number goes to offset 0 and every other byte stays zero.
    tdbdata::WriteUInt32(IndexInfo.data(), static_cast<uint32_t>(recordNo));
    return 0;
}

int16_t TTdbRelation::CompleteIndexInfo(std::span<uint8_t> IndexInfo, TTdbIndexNo IndexNo, int32_t LevelCount,
                                        bool Upper) {
    int16_t result = 0;
    const TTdbIndexFile* index = UsableIndex(IndexNo, result);
    if (!index) return result;
    try {
        const TTdbSortDef& def = index->IndexDef();
        const TTdbKeyLayout layout = KeyLayout(def);
        const int32_t recordNo = RecordNoOf(IndexInfo);
        // The first LevelCount parts of IndexInfo are kept and the rest are set to a bound;
        // LevelCount is clamped to 0..the definition's level count.
        LevelCount = std::clamp<int32_t>(LevelCount, 0, def.LevelCount);
        // Upper with an ascending level wants its maximum, with a descending one its minimum.
        auto bound = [Upper](const TTdbDataType* type, bool descending, uint8_t* field) {
            TTdbDataValue value;
            if (Upper == descending)
                type->GetMinimum(value);
            else
                type->GetMaximum(value);
            type->CopyTo(value, field);
        };
        if (def.IsCalculated) {
            // A calculated key has one level, so with that level kept there is nothing to complete
            // and IndexInfo is left as it is.
            if (LevelCount >= 1) return 0;
            const TTdbDataType* type = KeyCalculationOf(def)->ResultType();
            std::vector<uint8_t> field(static_cast<size_t>(type->DataSize()));
            bound(type, def.Items[0].Descending, field.data());
            layout.Build(field.data(), recordNo, IndexInfo);
            return 0;
        }
        uint8_t* record = ClearedRecBuffer();
        // The kept parts are written back into the scratch record first so Build reproduces them
        // next to the new bounds.
        layout.WriteBack(IndexInfo, record, static_cast<size_t>(LevelCount));
        for (int32_t i = LevelCount; i < def.LevelCount; ++i) {
            const TTdbSortItem& item = def.Items[i];
            bound(GetColumnType(item.FieldNo), item.Descending, record + GetFieldPos(item.FieldNo));
        }
        // The rebuilt key keeps the record number that IndexInfo already held.
        layout.Build(record, recordNo, IndexInfo);
        return 0;
    } catch (const Exception& error) {
        return Fail(error);
    }
}

int16_t TTdbRelation::WriteIndexInfo(TTdbIndexNo IndexNo, std::span<const uint8_t> IndexInfo, uint8_t* Buffer) {
    int16_t result = 0;
    const TTdbIndexFile* index = UsableIndex(IndexNo, result);
    if (!index) return result;
    if (index->IndexDef().IsCalculated) return 0; // a computed key has no column to go back to
    try {
        const TTdbKeyLayout layout = KeyLayout(index->IndexDef());
        // Every key part is copied back into its column in Buffer.
        layout.WriteBack(IndexInfo, Buffer, layout.PartCount());
        return 0;
    } catch (const Exception& error) {
        return Fail(error);
    }
}

// Makes readable key text for a record; an unusable index or an exception gives empty text.
std::u16string TTdbRelation::IndString(const uint8_t* RecBuffer, TTdbIndexNo IndexNo) {
    int16_t result = 0;
    const TTdbIndexFile* index = UsableIndex(IndexNo, result);
    if (!index) return {};
    try {
        const TTdbSortDef& def = index->IndexDef();
        if (def.IsCalculated) {
            const TTdbKeyCalculation* calculation = KeyCalculationOf(def);
            TTdbDataValue value;
            calculation->Evaluate(RecBuffer, value);
            return calculation->ResultType()->ConvertToString(value);
        }
        std::u16string text;
        for (int16_t i = 0; i < def.LevelCount; ++i) {
            const TTdbSortItem& item = def.Items[i];
            const TTdbColumnDef& column = GetColumnDef(item.FieldNo);
            std::u16string part;
            // Parts are trimmed and string parts cut to the characters their key part can hold, so
            // the text matches what the index really stores.
            GetAsStringW(RecBuffer, item.FieldNo, part);
            part = std::u16string(TrimBlanks(part));
            if (column.TypeCode() == kTypeString || column.TypeCode() == kTypeWideString)
                part.resize(std::min<size_t>(part.size(), static_cast<size_t>(CharsInPart(
                                                              column.TypeCode(), item.Size, column.Size,
                                                              column.HasNullByte()))));
            // Parts are joined with ", ", which SplitKeyText can split and trim again when the
            // text is turned back into a key.
            if (i > 0) text += u", ";
            text += part;
        }
        return text;
    } catch (const Exception& error) {
        Fail(error);
        return {};
    }
}

// ---- searching ---------------------------------------------------------------------------------------------

int16_t TTdbRelation::FindSortInfo(TTdbSortNo AccessId, std::span<const uint8_t> SearchInfo,
                                   std::span<uint8_t> FoundInfo) {
    // Only stored index numbers can be searched; the native sort number and above fail.
    if (AccessId >= kTdbNativeSortNo)
        return Fail(kTdbErrNoSuitableIndex, TTdbMsgArgs{u"Index#" + Number(AccessId)});
    int16_t result = 0;
    TTdbIndexFile* index = UsableIndex(static_cast<TTdbIndexNo>(AccessId), result);
    if (!index) return result;
    try {
        const TTdbKeyLayout layout = KeyLayout(index->IndexDef());
        // The search key is copied into FoundInfo and padded with zeros, because Suche_Index
        // searches from that buffer and overwrites it with the item it finds.
        const size_t copied = std::min(SearchInfo.size(), FoundInfo.size());
        std::copy_n(SearchInfo.begin(), copied, FoundInfo.begin());
        std::fill(FoundInfo.begin() + static_cast<std::ptrdiff_t>(copied), FoundInfo.end(), 0);
        result = index->Suche_Index(FoundInfo);
        if (result < 0) return result;
        if (result == kTreeNoItem) return 0;
        // 3 means every key part is equal and the found item has a record number; 1 means the
        // nearest following item.
        const bool same = layout.EqualParts(SearchInfo, FoundInfo) >= static_cast<int32_t>(layout.PartCount()) &&
                          RecordNoOf(FoundInfo) != 0;
        return same ? 3 : 1;
    } catch (const Exception& error) {
        return Fail(error);
    }
}

int32_t TTdbRelation::LocateRecord(const uint8_t* RecBuffer, TTdbIndexNo IndexNo) {
    int16_t result = 0;
    TTdbIndexFile* index = UsableIndex(IndexNo, result);
    if (!index) return result;
    std::vector<uint8_t> key(kTdbMaxIndexItemSize);
    // The key is built with record number 0, so only its key parts take part in the match below.
    const int32_t built = CalcIndexInfo(RecBuffer, index->IndexDef(), 0, key);
    if (built < 0) return built;
    // The built key is kept apart because the search overwrites key with the found item.
    std::vector<uint8_t> search = key;
    result = index->Suche_Index(key);
    if (result < 0) return result;
    if (result == kTreeNoItem || !IsSameIndexKey(search, key, index->IndexDef())) return 0;
    // Returns the found record number, 0 when no entry has the same key, or a negative error.
    return RecordNoOf(key);
}

int16_t TTdbRelation::FindFirstIndexInfo(TTdbIndexNo IndexNo, std::span<uint8_t> Value) {
    int16_t result = 0;
    TTdbIndexFile* index = UsableIndex(IndexNo, result);
    // Value is handed to the index file's own walk; an unusable index returns its open or check
    // error instead.
    return index ? index->Erster_Index(Value) : result;
}

int16_t TTdbRelation::FindLastIndexInfo(TTdbIndexNo IndexNo, std::span<uint8_t> Value) {
    int16_t result = 0;
    TTdbIndexFile* index = UsableIndex(IndexNo, result);
    return index ? index->Letzter_Index(Value) : result;
}

int16_t TTdbRelation::FindNextIndexInfo(TTdbIndexNo IndexNo, std::span<uint8_t> Value) {
    int16_t result = 0;
    TTdbIndexFile* index = UsableIndex(IndexNo, result);
    return index ? index->Naechster_Index(Value) : result;
}

int16_t TTdbRelation::FindPrevIndexInfo(TTdbIndexNo IndexNo, std::span<uint8_t> Value) {
    int16_t result = 0;
    TTdbIndexFile* index = UsableIndex(IndexNo, result);
    return index ? index->Vorheriger_Index(Value) : result;
}

// ---- bookmark lists in index order ----------------------------------------------------------------------

int16_t TTdbRelation::SortBookmarks(const std::u16string& IndexExpression, TTdbBookmarkList& Bookmarks) {
    TTdbSortDef def;
    // Parsing the expression creates a definition for this sort only; no index file is needed.
    const int16_t parsed = CalcIndexDefinition(IndexExpression, false, def);
    if (parsed < 0) return parsed;
    try {
        const TTdbKeyLayout layout = KeyLayout(def);
        std::vector<std::vector<uint8_t>> keys;
        // The buffer has at least one byte so data() is usable even for a zero record size.
        std::vector<uint8_t> record(static_cast<size_t>(std::max(RecordSize(), 1)));
        for (int32_t slot = Bookmarks.FindFirst(); slot >= 0; slot = Bookmarks.FindNext(slot)) {
            const int16_t read = ReadRecord(Bookmarks.Items(slot), record.data());
            if (read < 0) return read;
            std::vector<uint8_t> key(static_cast<size_t>(layout.MaxItemSize()));
            // Each key carries its record number, which is read back from the sorted keys to
            // refill the list.
            BuildKey(record.data(), def, layout, Bookmarks.Items(slot), key);
            keys.push_back(std::move(key));
        }
        std::sort(keys.begin(), keys.end(), [&layout](const auto& x, const auto& y) {
            bool unique = true;
            return layout.Less(x, y, 0, unique);
        });
        // A read failure returns before this point and leaves the list untouched; once rebuilt,
        // holes are gone and the list holds only the live entries in key order.
        Bookmarks.Clear();
        for (const auto& key : keys) Bookmarks.Append(RecordNoOf(key));
        return 0;
    } catch (const Exception& error) {
        return Fail(error);
    }
}

// Inserts RecNo at the slot that keeps an index-ordered bookmark list ordered, reading each
// compared record to build its key.
int16_t TTdbRelation::InsertRecordIntoBookmarks(int32_t RecNo, TTdbBookmarkList& Bookmarks, TTdbIndexNo IndexNo) {
    int16_t result = 0;
    const TTdbIndexFile* index = UsableIndex(IndexNo, result);
    if (!index) return result;
    try {
        const TTdbSortDef& def = index->IndexDef();
        const TTdbKeyLayout layout = KeyLayout(def);
        std::vector<uint8_t> record(static_cast<size_t>(std::max(RecordSize(), 1)));
        std::vector<uint8_t> key(static_cast<size_t>(layout.MaxItemSize()));
        std::vector<uint8_t> other(key.size());
        auto keyOf = [&](int32_t recordNo, std::vector<uint8_t>& into) {
            const int16_t read = ReadRecord(recordNo, record.data());
            if (read < 0) return read;
            BuildKey(record.data(), def, layout, recordNo, into);
            return int16_t{0};
        };
        if ((result = keyOf(RecNo, key)) < 0) return result;
        // Binary search over the slots for the first live entry not below the key;
        // a hole stands for the next live entry after it.
        int32_t low = 0;
        int32_t high = Bookmarks.Size();
        while (low < high) {
            const int32_t middle = low + (high - low) / 2;
            // FindNext(middle - 1) is taken as the first live slot at or after middle; when none
            // lies below high, the upper half holds only holes and is dropped.
            const int32_t live = Bookmarks.FindNext(middle - 1);
            if (live < 0 || live >= high) {
                high = middle;
                continue;
            }
            if ((result = keyOf(Bookmarks.Items(live), other)) < 0) return result;
            bool unique = true;
            // A smaller key moves low past that live slot and any holes before it; an equal or
            // greater one sets high to middle, so RecNo goes before entries whose key is not below
            // its own.
            if (layout.Less(other, key, 0, unique))
                low = live + 1;
            else
                high = middle;
        }
        Bookmarks.InsertAt(low, RecNo);
        return 0;
    } catch (const Exception& error) {
        return Fail(error);
    }
}
