// Relations: the table-like objects that everything above the storage works
// on — numbered columns, fixed-size records in record buffers, record numbers,
// numbered indexes with their keys, record ids, listeners and locks. The
// storage itself comes from a descendant (the base table; a virtual relation
// that stands for another one under its own name).
//
// Contract
// - A relation belongs to one session (FServices) and is driven by one thread
//   at a time; nothing here is guarded.
// - The descendant's OpenStorage fills FColumnDefs and the system index
//   numbers. Open then derives the standard name, the data type of every
//   column and the record-id column, and checks that every field lies inside
//   the record (error 134 otherwise), so that field access on a record buffer
//   of RecordSize bytes never leaves it.
// - Column numbers are 1-based. Operations with a 16-bit result return 0 (or
//   a positive value) or the negated engine error code after recording the
//   error as the session's last error. Column helpers and typed field access
//   raise ETdbEngine 49 ("#<column number>") for a column number outside the
//   table or a field too small for the access.
// - Listeners are not owned: each removes itself before it goes away.
//   Everything goes to them in registration order; the four change broadcasts
//   (record deleted and changed, relation changed and emptied) are held back
//   while notifications are disabled.
// - Index keys: TdbIndexKeys.h. Every item buffer handed in must hold the
//   index's item size (kTdbMaxIndexItemSize always does).
#pragma once

#include "engine/core/TdbFieldSpec.h"
#include "engine/core/TdbIndexKeys.h"
#include "engine/core/TdbIndexSpec.h"
#include "engine/core/TdbServices.h"
#include "engine/expr/TdbData.h"
#include "engine/expr/TdbSortDef.h"
#include "engine/storage/TdbBookmarks.h"
#include "engine/storage/TdbDataFile.h"
#include "engine/storage/TdbDefinitions.h"
#include "engine/storage/TdbIndexFile.h"

#include <bitset>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TTdbRelation;

// Access ids: index numbers below 100, the storage order at 100.
using TTdbSortNo = int16_t;
constexpr TTdbSortNo kTdbNativeSortNo = 100;

constexpr int32_t kTdbNullRecordId = INT32_MIN;

// Engine error codes of relations (more in TdbDataFile.h, TdbIndexFile.h, TdbData.h).
constexpr int16_t kTdbErrNoSuitableIndex = 6;
constexpr int16_t kTdbErrIndexFileExists = 22;
constexpr int16_t kTdbErrIndexAlreadyOpen = 23;
constexpr int16_t kTdbErrMemoOpen = 31;
constexpr int16_t kTdbErrBlobOpen = 111;

enum TTdbIndexFindOption : uint8_t {
    tifoExact = 1,          // the same definition, not one that covers it
    tifoNoOpen = 2,         // look only at indexes that are open
    tifoCreate = 4,         // none found: make a temporary index
    tifoNoReverse = 8,      // an index read backwards does not serve
    tifoIncludeSpecial = 16 // the storage order may serve
};
using TTdbIndexFindOptions = uint8_t;

enum TTdbAccessType { tatRecordNo = 0, tatBookmarks = 1, tatIndex = 2, tatNone = 3 };

// A set of relation indexes 0 to 255.
using TTdbRltnIdxSet = std::bitset<256>;

// What an integrity rule does to the child records when their parent's key
// changes or the parent record goes (its update and delete action bytes).
constexpr uint8_t kTdbRuleRestrict = 0;
constexpr uint8_t kTdbRuleCascade = 1;
constexpr uint8_t kTdbRuleSetNull = 2;

// How id information matched a record (FindIdInfo).
enum class TTdbIdMatchKind { None = 0, Exact = 1, Nearest = 2 };

// Checks the foreign keys of a child record against the parent tables.
using TTdbReferentialCheck = std::function<int16_t(TTdbRelation& Child, const uint8_t* Record)>;
// The integrity rules of the tables whose foreign keys name Parent, for its
// record Original (as stored) becoming Record (null when it is deleted;
// Original is null when Record is inserted).
// After false: before the write (restrict); true: after it (cascade, set null).
using TTdbIntegrityRules =
    std::function<int16_t(TTdbRelation& Parent, const uint8_t* Record, const uint8_t* Original, bool After)>;

// How a relation talks to the accessors that work on it.
class IRelationListener {
public:
    virtual ~IRelationListener() = default;
    // Names the listener's owner.
    virtual std::u16string ListenerTag() const = 0;
    virtual void RecordDeleted(int32_t DeletedRecordNo, int32_t MovedRecordNo) = 0;
    virtual void RecordChanged(int32_t RecordNo) = 0;
    virtual void RelationChanged() = 0;
    virtual void RelationEmptied() = 0;
    // Clears Unused when the listener navigates by that index.
    virtual void IndexInUse(TTdbIndexNo IndexNo, bool& Unused) = 0;
    // The listener stops using that index, or shifts a higher index number down by one.
    virtual void IndexRemoved(TTdbIndexNo IndexNo) = 0;
    virtual bool IsEditingRecord(int32_t RecordNo) = 0;
};

// The calculation of a calculated index, compiled for one relation.
class TTdbKeyCalculation : public TTdbSortCalculation {
public:
    // The type of the key part.
    virtual const TTdbDataType* ResultType() const = 0;
    // The key of a record buffer; raises ETdbEngine.
    virtual void Evaluate(const uint8_t* Record, TTdbDataValue& Result) const = 0;
};

// Compiles the text of a calculated spec (between its parentheses)
// for a relation; raises ETdbEngine or ETdbCompilerError.
using TTdbKeyCalculationFactory =
    std::function<std::unique_ptr<TTdbKeyCalculation>(const TTdbRelation& Relation, std::u16string_view Source)>;

class TTdbRelation {
public:
    explicit TTdbRelation(TTdbServices* Services);
    virtual ~TTdbRelation();
    TTdbRelation(const TTdbRelation&) = delete;
    TTdbRelation& operator=(const TTdbRelation&) = delete;

    // ---- lifecycle -------------------------------------------------------------------
    int16_t Open(bool Force);
    // Prepares every check constraint; one that fails is passed over. Returns 0.
    virtual int16_t Setup(bool Force);
    // Closes the storage; then runs the after-close hook and frees the work record.
    virtual int16_t Close();
    void SetRights(uint16_t Rights) { FRights = Rights; }
    uint16_t Rights() const { return FRights; }
    int16_t ActivateEditLocks(bool Value);
    bool UseEditLocks() const { return FUseEditLocks; }
    void SetRltnIdx(int16_t RltnIdx) { FRltnIdx = RltnIdx; }
    int16_t RltnIdx() const { return FRltnIdx; }
    // (session handle - 1) * 256 + relation index.
    int16_t GetRltnHdl() const;
    TTdbServices* Services() const { return FServices; }
    void SetKeyCalculationFactory(TTdbKeyCalculationFactory Factory) { FKeyCalculationFactory = std::move(Factory); }
    const TTdbKeyCalculationFactory& KeyCalculationFactory() const { return FKeyCalculationFactory; }

    // ---- what the storage supplies -----------------------------------------------------
    virtual bool Active() const = 0;
    virtual bool ReadOnly() const = 0;
    virtual bool Exclusive() const = 0;
    virtual std::u16string FullName() const = 0;
    virtual std::u16string Name() const = 0;
    virtual int16_t Level() const = 0;
    virtual int32_t RecordSize() const = 0;
    // Negative when the count cannot be had.
    virtual int32_t RecordCount() = 0;
    virtual int32_t GetCapacity() = 0;
    // The table's collation: string columns without one of their own use it.
    virtual std::u16string CollationName() const { return {}; }
    virtual int32_t ConstraintCount() const { return 0; }
    // Check constraint Index (0 .. ConstraintCount - 1), null beyond.
    virtual const TTdbCheckDef* GetConstraint(int32_t) const { return nullptr; }
    // The foreign keys of this table.
    virtual int32_t IntegrityRuleCount() const { return 0; }
    virtual const TTdbForeignKeyDef* GetIntegrityRule(int32_t) const { return nullptr; }

    virtual TTdbIndexNo FirstIndexNo() const = 0;
    virtual TTdbIndexNo LastIndexNo() const = 0;
    virtual int32_t IndexCount() const = 0;
    // Null when the number has no index.
    virtual TTdbIndexFile* GetIndexFile(TTdbIndexNo IndexNo) const = 0;
    // Creates an index from a copy of IndexDef and fills it from the records:
    // the new index number, or -22 (the file exists), -23 (the name is in use)
    // or another negated error.
    virtual int16_t NewIndex(const std::u16string& IndexName, const TTdbSortDef& IndexDef,
                             int32_t Capacity) = 0;
    // The order of the records in storage.
    virtual const TTdbSortDef& GetNativeSortDef() const;

    virtual int16_t BeginRead(bool Wait) = 0;
    virtual int16_t BeginUpgrade(bool Wait) = 0;
    virtual int16_t BeginWrite(bool Wait) = 0;
    virtual int16_t BeginExclusive() = 0;
    virtual int16_t EndRead() = 0;
    virtual int16_t EndUpgrade() = 0;
    virtual int16_t EndWrite() = 0;
    virtual int16_t EndExclusive() = 0;

    virtual int32_t GetFirstRecordNo() = 0;
    virtual int32_t GetNextRecordNo(int32_t RecNo) = 0;
    virtual int32_t GetPrevRecordNo(int32_t RecNo) = 0;
    virtual int32_t GetLastRecordNo() = 0;
    virtual int16_t ReadRecord(int32_t RecNo, uint8_t* RecBuffer) = 0;
    // The new record number or a negated error.
    virtual int32_t AppendRecord(const uint8_t* RecBuffer) = 0;
    virtual int16_t ReplaceRecord(const uint8_t* RecBuffer, const uint8_t* OrigRecBuffer, int32_t RecNo);
    virtual int16_t DeleteRecord(const uint8_t* RecBuffer, int32_t RecNo) = 0;

    // ---- names ---------------------------------------------------------------------------
    // The file name without directory and without a ".dat" or ".tdbt" extension.
    static std::u16string CalcStdTableName(const std::u16string& TableName);
    virtual bool IsSameTableName(const std::u16string& TableName) const;
    const std::u16string& StdName() const { return FStdName; }

    // ---- columns ---------------------------------------------------------------------------
    int32_t ColumnCount() const { return static_cast<int32_t>(FColumnDefs.Count()); }
    const TTdbColumnDef& GetColumnDef(int32_t ColumnNo) const;
    const TTdbColumnDefs& ColumnDefs() const { return FColumnDefs; }
    const std::u16string& GetFieldName(int32_t FieldNo) const { return GetColumnDef(FieldNo).Name; }
    int32_t GetFieldPos(int32_t FieldNo) const { return GetColumnDef(FieldNo).Position; }
    int32_t GetFieldSize(int32_t FieldNo) const { return GetColumnDef(FieldNo).Size; }
    // The column type code.
    int16_t GetDataType(int32_t FieldNo) const { return GetColumnDef(FieldNo).TypeCode(); }
    // The data type values of the column have.
    const TTdbDataType* GetColumnType(int32_t FieldNo) const;
    bool GetHasNullByte(int32_t FieldNo) const { return GetColumnDef(FieldNo).HasNullByte(); }
    bool IsOptionSet(int32_t FieldNo, uint32_t Option) const { return (GetColumnDef(FieldNo).Options & Option) != 0; }
    bool GetCalculated(int32_t FieldNo) const { return GetColumnDef(FieldNo).IsCalculated(); }
    // The column number of a name, or 0.
    virtual int32_t FindColumn(std::u16string_view S, bool CaseSensitive) const;
    std::u16string GetEnumString(int32_t FieldNo, int32_t Value) const;
    int32_t GetEnumValue(int32_t FieldNo, std::u16string_view Str) const;
    std::u16string GetLinkedTableName(int32_t FieldNo) const;
    bool HasMemo() const { return FHasMemo; }
    bool HasBlob() const { return FHasBlob; }
    bool HasRecordId() const { return FRecordIdFieldNo > 0; }
    int32_t RecordIdFieldNo() const { return FRecordIdFieldNo; }
    // The description the handle API gives of a column; -49 outside the table.
    int16_t GetFieldSpec(int32_t FieldNo, TTdbFieldSpec& FieldSpec) const;
    static void ConvertColumnDefToFieldSpec(const TTdbColumnDef& Column, int32_t FieldNo, TTdbFieldSpec& Spec);
    // A field in a generic form in Buffer: for GenericType 1 and 7 its text
    // in 8-bit form (a character the code page lacks: -55), for 18 and 19 its
    // text as UTF-16LE, for 11 the blob's bytes, for any other type the value
    // converted to that type in the type's field bytes without a flag byte.
    // Indicator: -1 for NULL, else the full length in bytes. 0, or 1 when the
    // value was cut to BufferLength.
    int16_t GetRecordField(const uint8_t* RecordPtr, int32_t FieldNo, int16_t GenericType, void* Buffer,
                           int32_t BufferLength, int32_t& Indicator) const;
    // The id information (the key in the id index, else the id) of the record
    // that a link or relation column's id refers to in the linked table.
    int16_t GetLinkInfo(int32_t FieldNo, int32_t RecordId, std::u16string& LinkInfo);
    // The id information of this table's record with that id.
    virtual int16_t DoGetLinkString(int32_t RecordId, std::u16string& Str);
    // The id of the record whose id information is IdInfo (Exact) or the
    // next one after it (Nearest); the null id when there is none, or a
    // negated error.
    int32_t FindIdInfo(std::u16string_view IdInfo, TTdbIdMatchKind& MatchKind);

    // ---- values in a record buffer -----------------------------------------------------------
    // Value becomes the column converted to DataType; raises on a failed conversion.
    // Value becomes a reference to the column's field inside Buffer (a copy
    // where the field keeps its flag byte elsewhere), of the column's type;
    // memo, blob, wide-memo and relation columns give an empty value. Raises
    // ETdbEngine 49 for a column number outside the table.
    void GetFieldReference(const uint8_t* Buffer, int32_t FieldNo, TTdbDataValue& Value) const;
    int16_t GetValue(const uint8_t* Buffer, int32_t FieldNo, TTdbDataValue& Value,
                     const TTdbDataType* DataType) const;
    // Writes Value (of DataType) converted to the column's type.
    int16_t SetValue(uint8_t* Buffer, int32_t FieldNo, const TTdbDataValue& Value,
                     const TTdbDataType* DataType);
    int16_t PutValue(uint8_t* Buffer, int32_t FieldNo, const TTdbDataValue& Value,
                     const TTdbDataType* DataType) {
        return SetValue(Buffer, FieldNo, Value, DataType);
    }
    // 0 and an empty text for NULL, else 1 and the column's text form. Memo,
    // blob and wide memo fields go through the storage's long-value
    // operations below: setting one replaces the stored value at once (an
    // empty text or NULL frees it, leaving no value). A blob's text is its
    // bytes in the ANSI code page.
    int16_t GetAsStringA(const uint8_t* Buffer, int32_t FieldNo, std::string& S) const;
    int16_t GetAsStringW(const uint8_t* Buffer, int32_t FieldNo, std::u16string& S) const;
    // Undefined writes NULL. Text that does not convert: -55, the field unchanged.
    int16_t SetAsStringA(uint8_t* Buffer, int32_t FieldNo, std::string_view S, bool Undefined);
    int16_t SetAsStringW(uint8_t* Buffer, int32_t FieldNo, std::u16string_view S, bool Undefined);

    // Typed field access. Getters give false and 0 (empty) for NULL; setters
    // write the null flag (0 for NULL, 1 for a value) and the value bytes,
    // zero for NULL.
    bool GetBoolean(const uint8_t* Buffer, int32_t FieldNo, bool& Value) const;
    void SetBoolean(uint8_t* Buffer, int32_t FieldNo, bool Value, bool Undefined = false);
    bool GetUInt8(const uint8_t* Buffer, int32_t FieldNo, uint8_t& Value) const;
    void SetUInt8(uint8_t* Buffer, int32_t FieldNo, uint8_t Value, bool Undefined = false);
    bool GetInt16(const uint8_t* Buffer, int32_t FieldNo, int16_t& Value) const;
    void SetInt16(uint8_t* Buffer, int32_t FieldNo, int16_t Value, bool Undefined = false);
    bool GetInt32(const uint8_t* Buffer, int32_t FieldNo, int32_t& Value) const;
    void SetInt32(uint8_t* Buffer, int32_t FieldNo, int32_t Value, bool Undefined = false);
    bool GetInt64(const uint8_t* Buffer, int32_t FieldNo, int64_t& Value) const;
    void SetInt64(uint8_t* Buffer, int32_t FieldNo, int64_t Value, bool Undefined = false);
    bool GetDouble(const uint8_t* Buffer, int32_t FieldNo, double& Value) const;
    void SetDouble(uint8_t* Buffer, int32_t FieldNo, double Value, bool Undefined = false);
    // Time of day in 100-nanosecond units, stored as minutes or milliseconds.
    bool GetTicks(const uint8_t* Buffer, int32_t FieldNo, int64_t& Value) const;
    void SetTicks(uint8_t* Buffer, int32_t FieldNo, int64_t Value, bool Undefined = false);
    bool GetTimeStamp(const uint8_t* Buffer, int32_t FieldNo, TTdbTimeStamp& Value) const;
    void SetTimeStamp(uint8_t* Buffer, int32_t FieldNo, const TTdbTimeStamp& Value, bool Undefined = false);
    // The record id a link column refers to.
    bool GetLink(const uint8_t* Buffer, int32_t FieldNo, int32_t& Value) const;
    void SetLink(uint8_t* Buffer, int32_t FieldNo, int32_t Value, bool Undefined = false);
    bool GetGuid(const uint8_t* Buffer, int32_t FieldNo, TTdbGuid& Value) const;
    void SetGuid(uint8_t* Buffer, int32_t FieldNo, const TTdbGuid& Value, bool Undefined = false);
    bool GetAnsiString(const uint8_t* Buffer, int32_t FieldNo, std::string& Value) const;
    void SetAnsiString(uint8_t* Buffer, int32_t FieldNo, std::string_view Value, bool Undefined = false);
    bool GetWideString(const uint8_t* Buffer, int32_t FieldNo, std::u16string& Value) const;
    void SetWideString(uint8_t* Buffer, int32_t FieldNo, std::u16string_view Value, bool Undefined = false);
    // The memo or blob block a memo, blob or wide memo field refers to.
    bool GetBlockIdx(const uint8_t* Buffer, int32_t FieldNo, int32_t& Value) const;
    void SetBlockIdx(uint8_t* Buffer, int32_t FieldNo, int32_t Value, bool Undefined = false);

    // ---- long values -----------------------------------------------------------------------------
    // The storage's memo and blob values by the first block a record's field
    // holds (BlockIdx; 0 or less: no value). A relation without that storage
    // fails with 31 (memo) or 111 (blob, wide memo). Lengths count characters
    // of memos and wide memos, bytes of blobs.
    virtual int32_t GetMemoLength(int32_t FieldNo, int32_t BlockIdx) const;
    virtual int32_t GetBlobLength(int32_t FieldNo, int32_t BlockIdx) const;
    virtual int32_t GetBlobType(int32_t FieldNo, int32_t BlockIdx) const;
    virtual int16_t ReadMemoString(int32_t FieldNo, int32_t BlockIdx, int32_t MaxLen, bool SupressCrLf,
                                   std::u16string& MemoStr) const;
    virtual int16_t ReadBlobData(int32_t FieldNo, int32_t BlockIdx, std::string& Data) const;
    virtual int16_t ReadBlobDataWide(int32_t FieldNo, int32_t BlockIdx, std::u16string& Data) const;
    // Replace the value whose first block stands in the record's field; the
    // field gets the new first block (0 for an empty value). A memo character
    // the memo's code page lacks: -55, nothing changed.
    virtual int16_t WriteMemoString(uint8_t* ARecordPtr, int32_t FieldNo, std::u16string_view MemoStr);
    virtual int16_t WriteBlobData(uint8_t* ARecordPtr, int32_t FieldNo, std::string_view Data);
    virtual int16_t WriteBlobDataWide(uint8_t* ARecordPtr, int32_t FieldNo, std::u16string_view Data);
    // The same through a record buffer: a field without a block gives 0 and an
    // empty value without asking the storage.
    int32_t GetMemoLength(const uint8_t* RecordPtr, int32_t FieldNo) const;
    int32_t GetBlobLength(const uint8_t* RecordPtr, int32_t FieldNo) const;
    int32_t GetBlobType(const uint8_t* RecordPtr, int32_t FieldNo) const;
    int16_t ReadMemoString(const uint8_t* RecordPtr, int32_t FieldNo, std::u16string& MemoStr, int32_t MaxLen = -1,
                           bool SupressCrLf = false) const;
    int16_t ReadBlobData(const uint8_t* RecordPtr, int32_t FieldNo, std::string& Data) const;
    int16_t ReadBlobDataWide(const uint8_t* RecordPtr, int32_t FieldNo, std::u16string& Data) const;

    // Copies a field of another record layout into column ToFieldNo, converting.
    void CopyField(const uint8_t* FromRecordPtr, const TTdbColumnDef& FromColumnDef, int16_t FromTableLevel,
                   uint8_t* ToRecordPtr, int32_t ToFieldNo) const;
    // Every column compares equal (CompareFields).
    bool RecordFieldsEqual(const uint8_t* RecordPtr1, const uint8_t* RecordPtr2) const;

    // ---- record ids ------------------------------------------------------------------------
    // 4 and the id; without a record-id column -1 and the null id.
    int32_t GetRecordId(const uint8_t* Buffer, int32_t& RecordId) const;
    // 0, or -1 without a record-id column; an id below 1 is written as NULL.
    int32_t SetRecordId(uint8_t* Buffer, int32_t RecordId) const;
    // The id stored in a record; the null id when there is none.
    int32_t ReadRecordId(int32_t RecordNo);
    // The record number of the record with that id, 0 when there is none.
    int32_t FindRecordId(int32_t RecordId);
    TTdbIndexNo InrIndexNo() const { return FInrIndexNo; }
    TTdbIndexNo IdIndexNo() const { return FIdIndexNo; }
    TTdbIndexNo PrimIndexNo() const { return FPrimIndexNo; }

    // ---- listeners ---------------------------------------------------------------------------
    void AddAccessor(IRelationListener* Accessor);
    void RemoveAccessor(IRelationListener* Accessor);
    int32_t GetCountAccessors() const { return static_cast<int32_t>(FClientAccessors.size()); }
    IRelationListener* GetClientAccessor(int32_t Idx) const { return FClientAccessors.at(static_cast<size_t>(Idx)); }
    // False counts up; true counts down, and reaching 0 sends one relation-changed notification.
    void EnableNotifications(bool Enabled);
    void NotifyRecordDeleted(int32_t DeletedRecordNo, int32_t MovedRecordNo);
    void NotifyRecordChanged(int32_t RecordNo);
    void NotifyRelationChanged();
    void NotifyRelationEmptied();
    bool IsIndexInUse(TTdbIndexNo IndexNo) const;
    void NotifyIndexRemoved(TTdbIndexNo IndexNo);
    bool IsRecordBeingEdited(int32_t RecordNo) const;

    // ---- lock helpers -----------------------------------------------------------------------
    int16_t CheckRead() { return BeginRead(false); }
    int16_t CheckUpgrade() { return BeginUpgrade(false); }
    int16_t CheckWrite() { return BeginWrite(false); }
    int16_t WaitRead() { return BeginRead(true); }
    int16_t WaitUpgrade() { return BeginUpgrade(true); }
    int16_t WaitWrite() { return BeginWrite(true); }
    int16_t CheckExclusive() { return BeginExclusive(); }

    // ---- indexes ---------------------------------------------------------------------------------
    // The number of an index name, or -36.
    int16_t GetIndexNo(const std::u16string& IndexName) const;
    // Empty when the index cannot be opened.
    std::u16string GetIndexSpecification(TTdbIndexNo IndexNo, bool Readable, bool FieldNumbers,
                                         int WithSize, bool Reverse) const;
    TTdbIndexKind GetIndexKind(const std::u16string& IndexName) const {
        return IndexKindOfName(IndexName, Level());
    }
    // Opens the index if it is not open; with CheckSize also checks that its
    // definition fits the columns (error 28).
    int16_t CheckIndexOpen(TTdbIndexNo IndexNo, bool CheckSize = false) const;
    // Parses a spec; nothing is delivered on failure.
    int16_t CalcIndexDefinition(const std::u16string& IndexSpecification, bool Unique, TTdbSortDef& IndexDef) const;
    // A copy of a definition; a calculated one is compiled anew.
    TTdbSortDef CopySortDef(const TTdbSortDef& IndexDef) const;
    // The first index that serves IndexDef: -1 when there is none.
    virtual TTdbSortNo FindIndex(const TTdbSortDef& IndexDef, TTdbIndexFindOptions Options, bool& Reverse);
    // The same for a spec; -1 when it does not parse or no index serves.
    TTdbSortNo FindIndex(const std::u16string& SortOrder, TTdbIndexFindOptions Options, bool& Reverse);
    // As FindIndex, but -6 when no index serves.
    TTdbSortNo FindIndexChecked(const std::u16string& SortOrder, TTdbIndexFindOptions Options, bool& Reverse);
    // A temporary index tmp001.. (Deu_Hun.$01.. below level 4): its number or the error.
    int16_t CreateTempIndex(TTdbSortDef IndexDef);

    // The item of a record (record number and key); the bytes used or a negated error.
    int32_t CalcIndexInfo(const uint8_t* RecBuffer, const TTdbSortDef& IndexDef, int32_t RecordNo,
                          std::span<uint8_t> IndexInfo);
    void CalcRecordIdIndexInfo(int32_t RecordId, int32_t RecordNo, std::span<uint8_t> IndexInfo) const;
    // A search key from text, one part per index level divided by Separator;
    // missing parts take the minimum, or the maximum for an upper bound.
    int16_t StringToIndex(TTdbIndexNo IndexNo, std::u16string_view Str, int32_t RecordNo, char16_t Separator,
                          std::span<uint8_t> IndexInfo);
    // A range bound: a key (tatIndex), else a record number from the text.
    int16_t CalcRangeInfo(TTdbAccessType AccessType, TTdbIndexNo IndexNo, std::u16string_view IndStr,
                          std::span<uint8_t> IndexInfo, char16_t Separator, bool First);
    // The lowest (Upper false) or highest key with the first LevelCount parts of IndexInfo.
    int16_t CompleteIndexInfo(std::span<uint8_t> IndexInfo, TTdbIndexNo IndexNo, int32_t LevelCount, bool Upper);
    int16_t WriteIndexInfo(TTdbIndexNo IndexNo, std::span<const uint8_t> IndexInfo, uint8_t* Buffer);
    // The key of a record as text, "Haus, ház"; empty for an unusable index.
    std::u16string IndString(const uint8_t* RecBuffer, TTdbIndexNo IndexNo);
    // 0 nothing at or after the key, 1 the next greater key, 3 the same key;
    // FoundInfo holds the entry found.
    virtual int16_t FindSortInfo(TTdbSortNo AccessId, std::span<const uint8_t> SearchInfo,
                                 std::span<uint8_t> FoundInfo);
    // The record number of the entry with the record's key, 0 when none.
    int32_t LocateRecord(const uint8_t* RecBuffer, TTdbIndexNo IndexNo);
    int16_t FindFirstIndexInfo(TTdbIndexNo IndexNo, std::span<uint8_t> Value);
    int16_t FindLastIndexInfo(TTdbIndexNo IndexNo, std::span<uint8_t> Value);
    int16_t FindNextIndexInfo(TTdbIndexNo IndexNo, std::span<uint8_t> Value);
    int16_t FindPrevIndexInfo(TTdbIndexNo IndexNo, std::span<uint8_t> Value);

    // The key layout of a definition over this relation's columns; raises 28.
    TTdbKeyLayout KeyLayout(const TTdbSortDef& IndexDef) const;
    // The order an index file of that definition keeps.
    TTdbItemLess CreateIndexCompare(const TTdbSortDef& IndexDef) const;
    bool IndexLess(const TTdbSortDef& IndexDef, std::span<const uint8_t> X, std::span<const uint8_t> Y,
                   TStrCmpOptions Options, bool& Unique) const;
    int32_t FindSortKeyDiff(std::span<const uint8_t> Value1, std::span<const uint8_t> Value2,
                            const TTdbSortDef& SortDef) const;
    bool IsSameIndexKey(std::span<const uint8_t> Value1, std::span<const uint8_t> Value2,
                        const TTdbSortDef& IndexDef) const;
    bool IsSameIndexInfo(std::span<const uint8_t> Value1, std::span<const uint8_t> Value2,
                         const TTdbSortDef& IndexDef) const;
    // 1 when Test lies outside the bounds in force (record number not 0), else 0.
    int16_t TestFilterRange(TTdbIndexNo IndexNo, std::span<const uint8_t> RangeLower,
                            std::span<const uint8_t> RangeUpper, std::span<const uint8_t> TestIndexInfo,
                            TStrCmpOptions Options) const;
    int CompareFields(const uint8_t* Value1, const uint8_t* Value2, int16_t DataType, int32_t DataSize1,
                      int32_t DataSize2, int32_t FieldSize, bool HasNullByte, uint32_t LocaleId,
                      TStrCmpOptions Options) const {
        return ::CompareFields(Value1, Value2, DataType, DataSize1, DataSize2, FieldSize, HasNullByte,
                               Level(), LocaleId, Options);
    }
    // Orders the record numbers of a list by an index spec.
    int16_t SortBookmarks(const std::u16string& IndexExpression, TTdbBookmarkList& Bookmarks);
    // Inserts a record number at its place in a list ordered by an index.
    int16_t InsertRecordIntoBookmarks(int32_t RecNo, TTdbBookmarkList& Bookmarks, TTdbIndexNo IndexNo);

    // The hidden table of a relation column; Open clears it.
    bool IsRelFile = false;
    // Link or relation columns; Open sets it.
    bool HasLinkField = false;
    // What the catalog keeps: a temporary table is deleted when closed.
    bool Temporary = false;
    TTdbRltnIdxSet DirectLinkSet;
    TTdbRltnIdxSet BaseRelations;
    // Installed by the catalog: the open relation of a table name (for link
    // columns) and the integrity rules between tables.
    std::function<TTdbRelation*(const std::u16string& TableName)> FOnFindRelation;
    TTdbReferentialCheck FOnCheckReferentialIntegrity;
    TTdbIntegrityRules FOnExecuteInsertIntegrityRules;
    TTdbIntegrityRules FOnExecuteUpdateIntegrityRules;
    TTdbIntegrityRules FOnExecuteDeleteIntegrityRules;

protected:
    virtual int16_t OpenStorage(bool Force) = 0;
    virtual int16_t CloseStorage() = 0;
    virtual void AfterClose() {}
    // Prepares check constraint Index; raises ETdbEngine.
    virtual void PrepareConstraint(int32_t Index);
    // The search of stored tables for an index that serves IndexDef: the
    // first index from FirstIndexNo on that equals it (tifoExact) or covers
    // it; with tifoCreate a temporary index when none does. -1 for none.
    TTdbSortNo FindStoredIndex(const TTdbSortDef& IndexDef, TTdbIndexFindOptions Options, bool& Reverse);

    // Records an error as the session's last error; returns its negated code.
    int16_t Fail(int16_t Code, const TTdbMsgArgs& Args) const;
    int16_t Fail(const Exception& Error) const;
    // The work record buffer, zero-filled.
    uint8_t* ClearedRecBuffer();
    void SendToListeners(const std::function<void(IRelationListener&)>& Send) const;

    TTdbServices* FServices;
    TTdbColumnDefs FColumnDefs;
    TTdbIndexNo FInrIndexNo = -1;
    TTdbIndexNo FIdIndexNo = -1;
    TTdbIndexNo FPrimIndexNo = -1;

private:
    struct TFieldAccess;
    // Derives what Open derives from the column definitions.
    void PrepareColumns();
    TFieldAccess Field(const uint8_t* Buffer, int32_t FieldNo, int32_t Width) const;
    // The value bytes of a field after its flag is written.
    uint8_t* WritableField(uint8_t* Buffer, int32_t FieldNo, int32_t Width, bool Present) const;
    // The text of a memo, blob or wide memo field: 0 without a value, else 1 or the error.
    int16_t GetLongValueText(const uint8_t* Buffer, int32_t FieldNo, std::u16string& S) const;
    // Replaces the value of a memo, blob or wide memo field by a text.
    int16_t SetLongValueText(uint8_t* Buffer, int32_t FieldNo, std::u16string_view S);
    // The first block of a long value field, 0 for none.
    int32_t BlockOf(const uint8_t* Buffer, int32_t FieldNo) const;
    std::span<const uint8_t> RecordSpan(const uint8_t* Buffer) const;
    std::span<uint8_t> RecordSpan(uint8_t* Buffer) const;
    static size_t FieldIndex(int32_t FieldNo) { return static_cast<size_t>(FieldNo) - 1; }
    // The usable index file of a number, or null after recording the error.
    TTdbIndexFile* UsableIndex(TTdbIndexNo IndexNo, int16_t& Result) const;
    const TTdbKeyCalculation* KeyCalculationOf(const TTdbSortDef& IndexDef) const;
    int32_t BuildKey(const uint8_t* RecBuffer, const TTdbSortDef& IndexDef, const TTdbKeyLayout& Layout,
                     int32_t RecordNo, std::span<uint8_t> IndexInfo) const;

    int32_t FNotificationDisableCount = 0;
    std::vector<IRelationListener*> FClientAccessors;
    std::u16string FStdName;
    std::unique_ptr<TTdbRecordFields> FRecordFields; // the field codec of the columns
    uint16_t FRights = 0;
    bool FUseEditLocks = false;
    int32_t FRecordIdFieldNo = 0;
    bool FHasMemo = false;
    bool FHasBlob = false;
    std::vector<uint8_t> FRecBuffer;
    int16_t FRltnIdx = 0;
    TTdbKeyCalculationFactory FKeyCalculationFactory;
};
