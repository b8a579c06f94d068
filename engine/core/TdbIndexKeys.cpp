/*
 * Builds and orders index items: a 4-byte record number followed by one part per key column,
 * copied and possibly cut short from the record's fields. The TTdbKeyLayout constructor checks
 * each part against its field and precomputes a TShape for it: where the null flag sits, the width
 * of the length prefix, the character size, the most characters that fit, and whether the part is
 * compact. Compact parts are only as long as their text, so every read of an item finds a part's
 * offset by adding up the PartLength of the parts before it. Ordering goes through CompareFields,
 * which splits each part into flag and value and compares values by column type.
 */
#include "engine/core/TdbIndexKeys.h"

#include "engine/core/TdbError.h"
#include "engine/expr/TdbDataBytes.h"
#include "engine/expr/TdbData.h"
#include "engine/storage/TdbIndexFile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

constexpr int16_t kTypeRecordLink = 25; // the record number of a record linked through a relation column
constexpr int32_t kRecordNoSize = 4;

bool IsStringCode(int16_t typeCode) { return typeCode == kTypeString || typeCode == kTypeWideString; }

// From level 6 on, a null flag byte leads the value instead of ending it. Single characters keep
// the flag last at every level.
bool FlagFirst(int16_t typeCode, int16_t level) { return level >= 6 && typeCode != kTypeChar; }

// The width of a string field's length prefix, from the field's size.
int32_t StringPrefixSize(int16_t typeCode, int32_t fieldSize, bool hasNullByte) {
    if (typeCode == kTypeWideString) return 2;
    const int32_t valueSize = fieldSize - (hasNullByte ? 1 : 0);
    if (valueSize == 1) return 0; // one character, 0 = empty
    // For example, a 21-byte field with a null flag holds 20 value bytes and gets a 1-byte length;
    // 258 bytes with the flag leave 257 and get 2.
    return valueSize <= 256 ? 1 : 2;
}

// Value widths of the types whose parts are never cut.
int32_t FixedValueWidth(int16_t typeCode) {
    // The constructor requires these types to keep the whole field in the part, with room for this
    // width plus any flag. A width of 0 leaves a type unchecked.
    switch (typeCode) {
    case kTypeChar:
    case kTypeByte:
    case kTypeBoolean:
    case kTypeEnum: return 1;
    case kTypeSmallInt: return 2;
    case kTypeDate:
    case kTypeRecordId:
    case kTypeLink:
    case kTypeInteger:
    case kTypeRecordLink: return 4;
    case kTypeTime: return 2; // at least
    case kTypeFloat:
    case kTypeTimeStamp:
    case kTypeBigInt: return 8;
    case kTypeGuid: return 16;
    default: return 0;
    }
}

// A little-endian number of width bytes at offset; bytes beyond size read as 0.
uint64_t ReadPadded(const uint8_t* p, int32_t size, int32_t offset, int width) {
    // The zeroed copy keeps reads inside size, and a cut value reads as if its missing high bytes
    // were 0. For example, width 4 over the two bytes 34 12 gives 0x1234.
    uint8_t bytes[8] = {};
    for (int i = 0; i < width; ++i)
        if (offset + i < size) bytes[i] = p[offset + i];
    return tdbdata::ReadUnsigned(bytes, width);
}

int64_t ReadPaddedSigned(const uint8_t* p, int32_t size, int32_t offset, int width) {
    uint8_t bytes[8] = {};
    for (int i = 0; i < width; ++i)
        if (offset + i < size) bytes[i] = p[offset + i];
    return tdbdata::ReadSigned(bytes, width);
}

template <typename T> int Order(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }

struct TFieldView {
    bool Present = true;
    uint8_t Flag = 1;
    const uint8_t* Value = nullptr;
    int32_t ValueSize = 0;
};

TFieldView ViewOf(const uint8_t* part, int32_t size, int16_t typeCode, bool hasNullByte,
                  int16_t level) {
    size = std::max(size, 0);
    if (!hasNullByte) return {true, 1, part, size};
    // An empty part that should hold a flag reads as NULL.
    if (size == 0) return {false, 0, part, 0};
    // A nonzero flag means the value is present. The value is the bytes left beside the flag.
    if (FlagFirst(typeCode, level)) return {part[0] != 0, part[0], part + 1, size - 1};
    return {part[size - 1] != 0, part[size - 1], part, size - 1};
}

struct TStringView {
    const uint8_t* Chars;
    int32_t Length;
};

TStringView StringOf(const TFieldView& view, int32_t prefixSize, int32_t charSize) {
    // A field without a length holds one character; its length is 1 unless that byte is 0.
    if (prefixSize == 0) return {view.Value, view.ValueSize >= 1 && view.Value[0] != 0 ? 1 : 0};
    const int64_t stored = static_cast<int64_t>(ReadPadded(view.Value, view.ValueSize, 0, prefixSize));
    // The stored length is capped by the characters that really follow it. For example, prefix 1,
    // 6 value bytes and a stored 10 give a length of 5.
    const int64_t room = std::max(0, view.ValueSize - prefixSize) / charSize;
    return {view.Value + prefixSize, static_cast<int32_t>(std::min(stored, room))};
}

// Characters of a key part as UTF-16: the bytes of a key need not be aligned,
// so they are copied out, onto the stack unless the text is long.
class TWideText {
public:
    explicit TWideText(TStringView s) {
        char16_t* chars = FInline.data();
        // Up to 256 characters are decoded into FInline; longer text goes into FLong.
        if (static_cast<size_t>(s.Length) > FInline.size()) {
            FLong.resize(static_cast<size_t>(s.Length));
            chars = FLong.data();
        }
        for (int32_t i = 0; i < s.Length; ++i)
            chars[i] = static_cast<char16_t>(s.Chars[2 * i] | (s.Chars[2 * i + 1] << 8));
        FView = {chars, static_cast<size_t>(s.Length)};
    }
    // FView points into this object's own buffers, so a copy would view the source's storage.
    TWideText(const TWideText&) = delete;
    TWideText& operator=(const TWideText&) = delete;
    std::u16string_view View() const { return FView; }

private:
    std::array<char16_t, 256> FInline;
    std::u16string FLong;
    std::u16string_view FView;
};

int CompareWide(TStringView a, TStringView b, TStrCmpOptions options, uint32_t localeId) {
    const TWideText textA(a), textB(b);
    return CollationCompare(textA.View(), textB.View(), options, localeId);
}

int CompareValues(const TFieldView& a, const TFieldView& b, int16_t typeCode, int32_t fieldSize,
                  bool hasNullByte, uint32_t localeId, TStrCmpOptions options) {
    const uint8_t* x = a.Value;
    const uint8_t* y = b.Value;
    const int32_t xs = a.ValueSize;
    const int32_t ys = b.ValueSize;
    switch (typeCode) {
    case kTypeChar:
    case kTypeByte:
    case kTypeBoolean:
    case kTypeEnum: return Order(ReadPadded(x, xs, 0, 1), ReadPadded(y, ys, 0, 1));
    case kTypeSmallInt: return Order(ReadPaddedSigned(x, xs, 0, 2), ReadPaddedSigned(y, ys, 0, 2));
    case kTypeFloat: {
        const double dx = std::bit_cast<double>(ReadPadded(x, xs, 0, 8));
        const double dy = std::bit_cast<double>(ReadPadded(y, ys, 0, 8));
        if (std::isnan(dx) || std::isnan(dy)) return -1;
        return Order(dx, dy);
    }
    case kTypeDate:
    case kTypeRecordId:
    case kTypeLink:
    case kTypeInteger:
    case kTypeRecordLink: return Order(ReadPaddedSigned(x, xs, 0, 4), ReadPaddedSigned(y, ys, 0, 4));
    case kTypeTime: {
        // Fewer than 4 value bytes means a 2-byte time. A 5-byte field with a flag reads 4 bytes;
        // a 3-byte one reads 2.
        const int width = fieldSize - (hasNullByte ? 1 : 0) < 4 ? 2 : 4;
        return Order(ReadPaddedSigned(x, xs, 0, width), ReadPaddedSigned(y, ys, 0, width));
    }
    case kTypeTimeStamp: {
        const int date = Order(ReadPaddedSigned(x, xs, 0, 4), ReadPaddedSigned(y, ys, 0, 4));
        // Timestamps order by their first 4 bytes and, on a tie, by the next 4, both signed.
        return date != 0 ? date : Order(ReadPaddedSigned(x, xs, 4, 4), ReadPaddedSigned(y, ys, 4, 4));
    }
    case kTypeBigInt: return Order(ReadPaddedSigned(x, xs, 0, 8), ReadPaddedSigned(y, ys, 0, 8));
    case kTypeGuid: {
        // A 4-byte number and two 2-byte numbers are compared as little-endian values, then the
        // last 8 bytes one at a time.
        int result = Order(ReadPadded(x, xs, 0, 4), ReadPadded(y, ys, 0, 4));
        if (result == 0) result = Order(ReadPadded(x, xs, 4, 2), ReadPadded(y, ys, 4, 2));
        if (result == 0) result = Order(ReadPadded(x, xs, 6, 2), ReadPadded(y, ys, 6, 2));
        for (int32_t i = 8; result == 0 && i < 16; ++i)
            result = Order(ReadPadded(x, xs, i, 1), ReadPadded(y, ys, i, 1));
        return result;
    }
    case kTypeString: {
        // The prefix width comes from the whole field, so a cut part reads its length the same way
        // the full field does.
        const int32_t prefix = StringPrefixSize(typeCode, fieldSize, hasNullByte);
        const TStringView sx = StringOf(a, prefix, 1);
        const TStringView sy = StringOf(b, prefix, 1);
        return CollationCompare(std::string_view(reinterpret_cast<const char*>(sx.Chars), sx.Length),
                                std::string_view(reinterpret_cast<const char*>(sy.Chars), sy.Length),
                                options, localeId);
    }
    case kTypeWideString:
        return CompareWide(StringOf(a, 2, 2), StringOf(b, 2, 2), options, localeId);
    default: return 0; // memo, blob, relation and fixed binary parts carry no order
    }
}

} // namespace

// Returns below zero when value1 sorts first, zero when equal, and above zero otherwise. The data
// sizes may be shorter than fieldSize for cut parts.
int CompareFields(const uint8_t* value1, const uint8_t* value2, int16_t typeCode,
                  int32_t dataSize1, int32_t dataSize2, int32_t fieldSize, bool hasNullByte,
                  int16_t level, uint32_t localeId, TStrCmpOptions options) {
    const TFieldView a = ViewOf(value1, dataSize1, typeCode, hasNullByte, level);
    const TFieldView b = ViewOf(value2, dataSize2, typeCode, hasNullByte, level);
    // From level 4 on a NULL comes first; levels 1 to 3 look at the flags last.
    if (hasNullByte && level >= 4 && (!a.Present || !b.Present))
        return static_cast<int>(a.Present) - static_cast<int>(b.Present);
    const int result = CompareValues(a, b, typeCode, fieldSize, hasNullByte, localeId, options);
    // At levels 1 to 3 the value bytes are compared even beside a NULL. Only a tie falls to the
    // raw flag bytes, where 0 sorts before 1.
    if (result != 0 || !hasNullByte || level >= 4) return result;
    return static_cast<int>(a.Flag) - static_cast<int>(b.Flag);
}

// ---- the layout ----------------------------------------------------------------------

TTdbKeyLayout::TTdbKeyLayout(std::vector<TTdbKeyPart> parts, bool varSize,
                             const std::u16string& indexName)
    : FParts(std::move(parts)), FVarSize(varSize), FMaxItemSize(kRecordNoSize) {
    auto inconsistent = [&indexName]() { throw ETdbEngine(kTdbErrIndexDefinition, indexName); };
    for (const TTdbKeyPart& part : FParts) {
        TShape shape;
        shape.FlagFirst = part.HasNullByte && FlagFirst(part.TypeCode, part.Level);
        // A part may cut its field short, but it can never be negative or longer than the field.
        if (part.PartSize < 0 || part.PartSize > part.FieldSize) inconsistent();
        const int32_t flagBytes = part.HasNullByte ? 1 : 0;
        if (IsStringCode(part.TypeCode)) {
            shape.PrefixSize = StringPrefixSize(part.TypeCode, part.FieldSize, part.HasNullByte);
            shape.CharSize = part.TypeCode == kTypeWideString ? 2 : 1;
            // A string part must hold its flag, its length prefix and at least one byte.
            if (part.PartSize < flagBytes + std::max(shape.PrefixSize, 1)) inconsistent();
            // For example, an 8-bit part of 12 bytes with a flag fits (12-1-1)/1 = 10 characters;
            // a wide one of 21 bytes fits (21-1-2)/2 = 9.
            shape.MaxChars = shape.PrefixSize == 0 ? 1 : (part.PartSize - flagBytes - shape.PrefixSize) / shape.CharSize;
            // Compact parts need a variable-size layout, level 6 or more and a length prefix. They
            // are stored only as long as their text.
            shape.Compact = varSize && part.Level >= 6 && shape.PrefixSize > 0;
        } else if (const int32_t width = FixedValueWidth(part.TypeCode); width > 0) {
            // Fixed-width types cannot be cut: the part is the whole field, and the field holds
            // the width plus any flag.
            if (part.PartSize != part.FieldSize || part.FieldSize < width + flagBytes) inconsistent();
        }
        FMaxItemSize += part.PartSize;
        FShapes.push_back(shape);
    }
    if (FMaxItemSize > kTdbMaxIndexItemSize) inconsistent();
}

// Gives the number of bytes part index takes at p. Non-compact parts take PartSize; compact ones
// take flag, prefix and stored characters. For example, a wide part with a flag and length 3 takes
// 1+2+6 = 9. Both are capped by available.
int32_t TTdbKeyLayout::PartLength(size_t index, const uint8_t* p, int32_t available) const {
    available = std::max(available, 0);
    const TTdbKeyPart& part = FParts[index];
    const TShape& shape = FShapes[index];
    if (!shape.Compact) return std::min(part.PartSize, available);
    const int32_t flagBytes = part.HasNullByte ? 1 : 0;
    const int32_t head = flagBytes + shape.PrefixSize;
    if (available < head) return available;
    const int64_t stored = static_cast<int64_t>(ReadPadded(p, available, flagBytes, shape.PrefixSize));
    const int64_t length = head + std::min<int64_t>(stored, shape.MaxChars) * shape.CharSize;
    return static_cast<int32_t>(std::min<int64_t>(length, available));
}

int32_t TTdbKeyLayout::BuildPart(size_t index, const uint8_t* field, uint8_t* out) const {
    const TTdbKeyPart& part = FParts[index];
    const TShape& shape = FShapes[index];
    const int32_t flagBytes = part.HasNullByte ? 1 : 0;
    // The offset of the length prefix, the same in field and part: 1 when the flag leads.
    const int32_t lengthAt = shape.FlagFirst ? 1 : 0;
    if (shape.Compact) {
        // Level 6: the flag leads the field and the part.
        const bool present = !part.HasNullByte || field[0] != 0;
        if (part.HasNullByte) out[0] = field[0];
        int64_t length = 0;
        // A NULL compact part stores length 0 and no characters. A wide one therefore takes only 3
        // bytes.
        if (present)
            length = std::min<int64_t>(
                static_cast<int64_t>(tdbdata::ReadUnsigned(field + lengthAt, shape.PrefixSize)), shape.MaxChars);
        tdbdata::WriteUnsigned(out + lengthAt, shape.PrefixSize, static_cast<uint64_t>(length));
        const int32_t charBytes = static_cast<int32_t>(length) * shape.CharSize;
        std::memcpy(out + lengthAt + shape.PrefixSize, field + lengthAt + shape.PrefixSize, charBytes);
        return flagBytes + shape.PrefixSize + charBytes;
    }
    std::memcpy(out, field, static_cast<size_t>(part.PartSize));
    if (shape.PrefixSize > 0) {
        // The length lowered to what fits; the bytes after the text are zero,
        // so that equal keys have equal bytes.
        const int64_t length = std::min<int64_t>(
            static_cast<int64_t>(tdbdata::ReadUnsigned(out + lengthAt, shape.PrefixSize)), shape.MaxChars);
        tdbdata::WriteUnsigned(out + lengthAt, shape.PrefixSize, static_cast<uint64_t>(length));
        const int32_t textEnd = lengthAt + shape.PrefixSize + static_cast<int32_t>(length) * shape.CharSize;
        // The area stops before a trailing flag, so the zeroing cannot erase it. For example, with
        // PartSize 12, flag last and length 3, bytes 4 to 10 are zeroed.
        const int32_t areaEnd = part.PartSize - (part.HasNullByte && !shape.FlagFirst ? 1 : 0);
        if (textEnd < areaEnd) std::memset(out + textEnd, 0, static_cast<size_t>(areaEnd - textEnd));
    }
    if (part.HasNullByte && !shape.FlagFirst && part.PartSize > 0) {
        uint8_t& last = out[part.PartSize - 1];
        // A cut part's last byte is not the field's flag, so the flag is copied from the field's
        // end. At levels 1 to 3 the key holds 0 there.
        last = part.Level <= 3 ? 0 : field[part.FieldSize - 1];
    }
    return part.PartSize;
}

int32_t TTdbKeyLayout::Build(const uint8_t* record, int32_t recordNo, std::span<uint8_t> item) const {
    // The buffer must fit the largest possible item, so no part can run past it.
    if (static_cast<int32_t>(item.size()) < FMaxItemSize)
        throw ETdbEngine(kTdbErrInternal, std::u16string(u"index item buffer too small"));
    tdbdata::WriteUInt32(item.data(), static_cast<uint32_t>(recordNo));
    int32_t used = kRecordNoSize;
    for (size_t i = 0; i < FParts.size(); ++i)
        used += BuildPart(i, record + FParts[i].FieldPos, item.data() + used);
    std::fill(item.begin() + used, item.end(), 0);
    return used;
}

// Restores the first partCount parts into their fields. Offsets come from PartLength, so compact
// parts are found too.
void TTdbKeyLayout::WriteBack(std::span<const uint8_t> item, uint8_t* record, size_t partCount) const {
    int32_t offset = kRecordNoSize;
    const int32_t size = static_cast<int32_t>(item.size());
    for (size_t i = 0; i < std::min(partCount, FParts.size()); ++i) {
        const TTdbKeyPart& part = FParts[i];
        const TShape& shape = FShapes[i];
        // The clamp keeps the pointer inside the item. PartLength then sees no bytes left and
        // yields 0.
        const uint8_t* p = item.data() + std::min(offset, size);
        const int32_t length = PartLength(i, p, size - offset);
        uint8_t* field = record + part.FieldPos;
        // At most FieldSize bytes are copied. A compact part shorter than its field leaves the
        // remaining field bytes as they were.
        std::memcpy(field, p, static_cast<size_t>(std::min(length, part.FieldSize)));
        if (part.HasNullByte && !shape.FlagFirst && part.FieldSize > 0) {
            // The flag ends the field; at levels 1 to 3 keys do not keep it.
            uint8_t& flag = field[part.FieldSize - 1];
            flag = part.Level <= 3 ? 1 : (length > 0 ? p[length - 1] : 0);
        }
        offset += length;
    }
}

// Finds the text of string part index after walking the earlier parts. Returns false for a NULL
// part and leaves text unchanged.
bool TTdbKeyLayout::StringPartText(std::span<const uint8_t> item, size_t index, TText& text) const {
    const int32_t size = static_cast<int32_t>(item.size());
    int32_t offset = kRecordNoSize;
    for (size_t i = 0; i < index && i < FParts.size(); ++i)
        offset += PartLength(i, item.data() + std::min(offset, size), size - offset);
    offset = std::min(offset, size);
    const TTdbKeyPart& part = FParts[index];
    const TShape& shape = FShapes[index];
    const uint8_t* p = item.data() + offset;
    const int32_t length = PartLength(index, p, size - offset);
    if (shape.PrefixSize == 1 && length >= 2) {
        // The usual 8-bit string part, read without the general helpers.
        if (part.HasNullByte && (shape.FlagFirst ? p[0] : p[length - 1]) == 0) return false;
        const uint8_t* value = p + (part.HasNullByte && shape.FlagFirst ? 1 : 0);
        // The room after the flag and length byte caps the stored length. For example, an 8-byte
        // part with a trailing flag leaves 6.
        const int32_t room = (length - (part.HasNullByte ? 1 : 0) - 1) / shape.CharSize;
        text = {value + 1, std::min<int32_t>(value[0], std::max(room, 0)), shape.CharSize};
        return true;
    }
    const TFieldView view = ViewOf(p, length, part.TypeCode, part.HasNullByte, part.Level);
    if (!view.Present) return false;
    const TStringView chars = StringOf(view, shape.PrefixSize, shape.CharSize);
    text = {chars.Chars, chars.Length, shape.CharSize};
    return true;
}

int TTdbKeyLayout::ComparePart(size_t index, const uint8_t* x, int32_t xSize, const uint8_t* y,
                               int32_t ySize, TStrCmpOptions options) const {
    const TTdbKeyPart& part = FParts[index];
    return CompareFields(x, y, part.TypeCode, xSize, ySize, part.FieldSize, part.HasNullByte,
                         part.Level, part.LocaleId, static_cast<TStrCmpOptions>(part.Options | options));
}

// Orders items part by part, flipping descending parts. On a full tie it clears unique (it never
// sets it) and orders by record number.
bool TTdbKeyLayout::Less(std::span<const uint8_t> x, std::span<const uint8_t> y,
                         TStrCmpOptions options, bool& unique) const {
    const int32_t xSize = static_cast<int32_t>(x.size());
    const int32_t ySize = static_cast<int32_t>(y.size());
    int32_t xOffset = kRecordNoSize;
    int32_t yOffset = kRecordNoSize;
    for (size_t i = 0; i < FParts.size(); ++i) {
        const uint8_t* xp = x.data() + std::min(xOffset, xSize);
        const uint8_t* yp = y.data() + std::min(yOffset, ySize);
        const int32_t xLength = PartLength(i, xp, xSize - xOffset);
        const int32_t yLength = PartLength(i, yp, ySize - yOffset);
        int result = ComparePart(i, xp, xLength, yp, yLength, options);
        if (result != 0) return FParts[i].Descending ? result > 0 : result < 0;
        xOffset += xLength;
        yOffset += yLength;
    }
    unique = false;
    const int64_t xRecord = ReadPaddedSigned(x.data(), xSize, 0, kRecordNoSize);
    const int64_t yRecord = ReadPaddedSigned(y.data(), ySize, 0, kRecordNoSize);
    return xRecord < yRecord;
}

// Counts the leading parts that compare equal with no extra options. Keys agreeing in parts 0 and
// 1 but not 2 give 2.
int32_t TTdbKeyLayout::EqualParts(std::span<const uint8_t> x, std::span<const uint8_t> y) const {
    const int32_t xSize = static_cast<int32_t>(x.size());
    const int32_t ySize = static_cast<int32_t>(y.size());
    int32_t xOffset = kRecordNoSize;
    int32_t yOffset = kRecordNoSize;
    int32_t equal = 0;
    for (size_t i = 0; i < FParts.size(); ++i) {
        const uint8_t* xp = x.data() + std::min(xOffset, xSize);
        const uint8_t* yp = y.data() + std::min(yOffset, ySize);
        const int32_t xLength = PartLength(i, xp, xSize - xOffset);
        const int32_t yLength = PartLength(i, yp, ySize - yOffset);
        if (ComparePart(i, xp, xLength, yp, yLength, 0) != 0) break;
        ++equal;
        xOffset += xLength;
        yOffset += yLength;
    }
    return equal;
}

// The bytes taken by the record number and all parts, never more than the item's size.
int32_t TTdbKeyLayout::UsedSize(std::span<const uint8_t> item) const {
    const int32_t size = static_cast<int32_t>(item.size());
    int32_t offset = kRecordNoSize;
    for (size_t i = 0; i < FParts.size(); ++i)
        offset += PartLength(i, item.data() + std::min(offset, size), size - offset);
    return std::min(offset, size);
}
