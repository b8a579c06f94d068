// The null type, GUIDs, binaries and relations.
#include "engine/core/TdbError.h"
#include "engine/expr/TdbDataBytes.h"
#include "engine/expr/TdbDataText.h"
#include "engine/expr/TdbDataTypes.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes in a GUID value: SetGuid and GetGuid place D1 at offset 0, D2 at 4, D3 at 6, and D4 from
// offset 8 to the end.
constexpr int32_t kGuidSize = 16;
// Width of the length prefix at the start of every non-blob binary value; up to FMaxLength payload
// bytes follow it.
constexpr int32_t kBinaryLengthSize = 4;

} // namespace

// --- the null type ---------------------------------------------------------------------

TTdbNullType::TTdbNullType(int16_t level) : TTdbDataType(kTypeNull, true, false, level, 0) {}

// Nullability and null-byte arguments are ignored. Every null type is built nullable, without a
// null byte, and with a data size of zero.
std::unique_ptr<TTdbDataType> TTdbNullType::CreateVariant(bool, bool, int16_t level) const {
    return std::unique_ptr<TTdbDataType>(new TTdbNullType(level));
}

// The type has no other value, so any value counts as null whatever its bytes.
bool TTdbNullType::IsNull(const TTdbDataValue&) const { return true; }

void TTdbNullType::SetNull(TTdbDataValue& value) const { NewInline(value); }

// Always raises. Binary and string types hand this on to the base class instead.
void TTdbNullType::SetReference(TTdbDataValue&, const uint8_t*) const {
    RaiseInternal(u"Null type cannot be a reference.");
}

// After the type check, every pair compares as 0, the same result other types give when either
// operand is null.
int TTdbNullType::CompareTo(const TTdbDataValue&, const TTdbDataValue&,
                            const TTdbDataType* otherType, TStrCmpOptions) const {
    if (!CanCompareTo(otherType)) RaiseInternal(u"Cannot compare these types");
    return 0;
}

// Null converts to an empty string, and ConvertFromString turns any text, empty or not, back into
// null.
std::u16string TTdbNullType::ConvertToString(const TTdbDataValue&) const { return {}; }

void TTdbNullType::ConvertFromString(TTdbDataValue& value, std::u16string_view) const {
    SetNull(value);
}

// --- GUIDs -------------------------------------------------------------------------------

TTdbGuidType::TTdbGuidType(bool nullable, bool hasNullByte, int16_t level)
    : TTdbDataType(kTypeGuid, nullable, hasNullByte, level, kGuidSize) {}

std::unique_ptr<TTdbDataType> TTdbGuidType::CreateVariant(bool nullable, bool hasNullByte,
                                                          int16_t level) const {
    return std::unique_ptr<TTdbDataType>(new TTdbGuidType(nullable, hasNullByte, level));
}

// A nullable GUID type at level 4 or above takes null as its minimum; otherwise the minimum is the
// fresh inline value from NewInline.
void TTdbGuidType::GetMinimum(TTdbDataValue& value) const {
    if (FNullable && FLevel >= 4) SetNull(value);
    else NewInline(value);
}

// All sixteen bytes set to 0xFF.
void TTdbGuidType::GetMaximum(TTdbDataValue& value) const {
    std::memset(NewInline(value), 0xFF, kGuidSize);
}

// The parts are written one by one with tdbdata helpers, so the stored byte order is theirs, not
// TTdbGuid's in-memory layout; GetGuid reads back with the matching helpers.
void TTdbGuidType::SetGuid(TTdbDataValue& value, const TTdbGuid& guid) const {
    uint8_t* bytes = NewInline(value);
    tdbdata::WriteUInt32(bytes, guid.D1);
    tdbdata::WriteUInt16(bytes + 4, guid.D2);
    tdbdata::WriteUInt16(bytes + 6, guid.D3);
    std::memcpy(bytes + 8, guid.D4.data(), guid.D4.size());
}

TTdbGuid TTdbGuidType::GetGuid(const TTdbDataValue& value) const {
    const uint8_t* bytes = ValueBytes(value);
    TTdbGuid guid;
    guid.D1 = tdbdata::ReadUInt32(bytes);
    guid.D2 = tdbdata::ReadUInt16(bytes + 4);
    guid.D3 = tdbdata::ReadUInt16(bytes + 6);
    std::memcpy(guid.D4.data(), bytes + 8, guid.D4.size());
    return guid;
}

// Orders by D1, then D2, then D3 as numbers, and finally by D4. A null on either side yields 0
// instead of an order. otherType->GetGuid must decode the same 16-byte layout.
int TTdbGuidType::CompareTo(const TTdbDataValue& thisValue, const TTdbDataValue& otherValue,
                            const TTdbDataType* otherType, TStrCmpOptions) const {
    if (!CanCompareTo(otherType)) RaiseInternal(u"Cannot compare these types");
    if (IsNull(thisValue) || otherType->IsNull(otherValue)) return 0;
    const TTdbGuid a = GetGuid(thisValue);
    const TTdbGuid b = otherType->GetGuid(otherValue);
    if (a.D1 != b.D1) return TdbCompareResult(a.D1, b.D1);
    if (a.D2 != b.D2) return TdbCompareResult(a.D2, b.D2);
    if (a.D3 != b.D3) return TdbCompareResult(a.D3, b.D3);
    return TdbCompareResult(a.D4, b.D4);
}

std::u16string TTdbGuidType::ConvertToString(const TTdbDataValue& value) const {
    if (IsNull(value)) return {};
    return GuidText(GetGuid(value));
}

// Empty text gives null, matching ConvertToString's empty result for null. Other text that
// ParseGuidText rejects throws kTdbErrInvalidValue with the text quoted.
void TTdbGuidType::ConvertFromString(TTdbDataValue& value, std::u16string_view text) const {
    if (text.empty()) return SetNull(value);
    const std::optional<TTdbGuid> guid = ParseGuidText(text);
    if (!guid)
        throw ETdbEngine::CreateMsg(kTdbErrInvalidValue,
                                    u"\"" + std::u16string(text) + u"\" is not a valid GUID");
    SetGuid(value, *guid);
}

// --- binaries ----------------------------------------------------------------------------

TTdbBinaryType::TTdbBinaryType(int16_t columnType, bool nullable, bool hasNullByte,
                               int16_t level, int32_t maxLength)
    : TTdbDataType(columnType, nullable, hasNullByte, level,
                   columnType == kTypeBlob ? 4 : kBinaryLengthSize + maxLength),
      FMaxLength(maxLength) {}

// Keeps the column type and maximum length. As in the constructor, a blob's data size is 4 and any
// other binary's is 4 + FMaxLength, for example 20 for a maximum of 16.
std::unique_ptr<TTdbDataType> TTdbBinaryType::CreateVariant(bool nullable, bool hasNullByte,
                                                            int16_t level) const {
    return std::unique_ptr<TTdbDataType>(
        new TTdbBinaryType(FColumnType, nullable, hasNullByte, level, FMaxLength));
}

// Two binary types are the same variant only if their maximum lengths also agree, since the field
// size follows from it. other is cast to TTdbBinaryType without a check.
bool TTdbBinaryType::SameVariant(const TTdbDataType& other) const {
    return TTdbDataType::SameVariant(other) &&
           FMaxLength == static_cast<const TTdbBinaryType&>(other).FMaxLength;
}

// The payload length is the smallest of the stored prefix, the bytes left after flag and prefix,
// and FMaxLength. Example: 10 bytes with a null byte leave 10 - 1 - 4 = 5, so a stored 300 with
// FMaxLength 20 gives a 5-byte view.
std::span<const uint8_t> TTdbBinaryType::View(const TTdbDataValue& value) const {
    const uint8_t* start = ValueBytes(value);
    const int64_t available =
        int64_t{ByteCount(value)} - (FHasNullByte ? 1 : 0) - kBinaryLengthSize;
    // A length read from a damaged field must not run past the field.
    const int64_t length = std::min<int64_t>(
        {tdbdata::ReadUInt32(start), std::max<int64_t>(available, 0), FMaxLength});
    return {start + kBinaryLengthSize, static_cast<size_t>(length)};
}

// An empty payload counts as null just as a cleared flag does, so a zero-length binary reads as
// null.
bool TTdbBinaryType::IsNull(const TTdbDataValue& value) const {
    return View(value).empty() || NullByFlag(value);
}

// The new buffer holds only the prefix and the flag slot, so View's clamp yields zero bytes and
// IsNull returns true whatever the prefix holds.
void TTdbBinaryType::SetNull(TTdbDataValue& value) const {
    CheckNullable();
    TTdbDataValue fresh;
    NewBuffer(fresh, static_cast<uint32_t>(kBinaryLengthSize + (FHasNullByte ? 1 : 0)));
    value = std::move(fresh);
}

void TTdbBinaryType::GetDefault(TTdbDataValue& value) const { SetBytes(value, {}); }

void TTdbBinaryType::GetMinimum(TTdbDataValue& value) const {
    if (FNullable && FLevel >= 4) SetNull(value);
    else GetDefault(value);
}

// For non-blob types the maximum is FMaxLength bytes of 0xFF, written through SetBytes.
void TTdbBinaryType::GetMaximum(TTdbDataValue& value) const {
    if (FColumnType == kTypeBlob) TTdbDataType::GetMaximum(value);
    const std::vector<uint8_t> bytes(static_cast<size_t>(FMaxLength), 0xFF);
    SetBytes(value, bytes);
}

// Blobs cannot be referenced in place; other binaries refer to field bytes through the base class.
void TTdbBinaryType::SetReference(TTdbDataValue& value, const uint8_t* field) const {
    if (FColumnType == kTypeBlob)
        RaiseInternal(u"A blob field holds a block number, not bytes to refer to.");
    TTdbDataType::SetReference(value, field);
}

// Writes an owned value into a zero-filled field of FDataSize bytes, so any space after a short
// payload stays zero. A reference is copied by the base class unchanged.
void TTdbBinaryType::CopyTo(const TTdbDataValue& value, uint8_t* field) const {
    if (FColumnType == kTypeBlob) RaiseInternal(u"A blob field holds a block number, not bytes.");
    if (value.IsReference()) return TTdbDataType::CopyTo(value, field);
    std::vector<uint8_t> bytes(static_cast<size_t>(FDataSize), 0);
    std::memcpy(bytes.data(), Bytes(value), std::min<size_t>(ByteCount(value), bytes.size()));
    if (FHasNullByte && !FFlagFirst) {
        // In the buffer the flag follows the bytes; in the field it is the last byte.
        bytes[ByteCount(value) - 1] = 0;
        bytes.back() = FlagPresent(value) ? 1 : 0;
    }
    std::memcpy(field, bytes.data(), bytes.size());
}

// Joins value1 and value2 and truncates the result to FMaxLength. Example: FMaxLength 5, a 3-byte
// value1 and a 4-byte value2 give length 5, copying all of value1 and then the first 2 bytes of
// value2.
void TTdbBinaryType::SetBytes(TTdbDataValue& value, std::span<const uint8_t> value1,
                              std::span<const uint8_t> value2) const {
    const size_t length = std::min(value1.size() + value2.size(), static_cast<size_t>(FMaxLength));
    const size_t first = std::min(value1.size(), length);
    const int flag = FHasNullByte ? 1 : 0;
    TTdbDataValue fresh; // the bytes may lie in value's own buffer
    uint8_t* bytes = NewBuffer(fresh, static_cast<uint32_t>(flag + kBinaryLengthSize + length));
    // Marks the new value present, putting the flag first or last as FFlagFirst says; after a
    // leading flag, the prefix starts one byte in.
    if (FHasNullByte) bytes[FFlagFirst ? 0 : fresh.Buffer.Size - 1] = 1;
    uint8_t* start = bytes + (FFlagFirst ? 1 : 0);
    tdbdata::WriteUInt32(start, static_cast<uint32_t>(length));
    if (first > 0) std::memcpy(start + kBinaryLengthSize, value1.data(), first);
    if (length > first) std::memcpy(start + kBinaryLengthSize + first, value2.data(), length - first);
    value = std::move(fresh);
}

std::vector<uint8_t> TTdbBinaryType::GetBytes(const TTdbDataValue& value) const {
    const std::span<const uint8_t> bytes = View(value);
    return {bytes.begin(), bytes.end()};
}

// Compares byte by byte over the common length, mapping a memcmp result below zero to 1 and above
// zero to 3. If one payload is a prefix of the other, the sizes decide through TdbCompareResult.
// Nulls give 0.
int TTdbBinaryType::CompareTo(const TTdbDataValue& thisValue, const TTdbDataValue& otherValue,
                              const TTdbDataType* otherType, TStrCmpOptions) const {
    if (!CanCompareTo(otherType)) RaiseInternal(u"Cannot compare these types");
    if (IsNull(thisValue) || otherType->IsNull(otherValue)) return 0;
    const std::span<const uint8_t> a = View(thisValue);
    const std::span<const uint8_t> b = static_cast<const TTdbBinaryType&>(*otherType).View(otherValue);
    const int order = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (order != 0) return order < 0 ? 1 : 3;
    return TdbCompareResult(a.size(), b.size());
}

// --- relations ---------------------------------------------------------------------------

TTdbRelationType::TTdbRelationType(int16_t level)
    : TTdbDataType(kTypeRelation, false, false, level, 0) {}

// Relations are never nullable and have no data; every argument except level is ignored.
std::unique_ptr<TTdbDataType> TTdbRelationType::CreateVariant(bool, bool, int16_t level) const {
    return std::unique_ptr<TTdbDataType>(new TTdbRelationType(level));
}

// Only checks nullability and leaves value unchanged, since a relation has no bytes to mark.
void TTdbRelationType::SetNull(TTdbDataValue&) const { CheckNullable(); }

void TTdbRelationType::GetDefault(TTdbDataValue& value) const { NewInline(value); }

int TTdbRelationType::CompareTo(const TTdbDataValue&, const TTdbDataValue&,
                                const TTdbDataType* otherType, TStrCmpOptions) const {
    if (!CanCompareTo(otherType)) RaiseInternal(u"Cannot compare these types");
    // After the type check, the result is always 2, the value string comparisons give for equal
    // operands.
    return 2; // relations have no value of their own
}
