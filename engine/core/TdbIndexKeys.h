// Index keys: built from record buffers, written back into them, compared.
//
// An index item is the 32-bit record number followed by one key part per
// index level, in level order. The part of a column is the column's field
// bytes (record layout) cut to the level's size:
//   - a cut String or WideString has its length prefix lowered to what fits;
//   - at table level 6 a nullable column's part begins with the field's null
//     flag (Char keeps its flag in its last byte at every level);
//   - below level 6 a nullable part that is cut ends in the field's null flag,
//     and at levels 1 to 3 that last byte is always 0;
//   - in a variable-size key (level 6 indexes over strings) a String or
//     WideString part is only as long as its content:
//         [flag] length prefix (as wide as the field's) characters
//     and a NULL part is its flag 0 and length 0.
// A calculated index has one part: the calculation's result in the stored form
// of its type.
//
// Parts compare by their column type (CompareFields): a NULL comes before
// every value, strings follow the column's collation, a descending level
// inverts its part, and equal keys order by record number.
//
// A layout is immutable once made and may be shared between threads; it
// trusts the field positions it was given to lie inside every record buffer
// handed to it (the relation checks them against the record size).
#pragma once

#include "engine/expr/TdbCollation.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The largest index item: the record number and 32768 key bytes.
constexpr int32_t kTdbMaxIndexItemSize = 32772;
// The record number of an upper search bound: after every real record.
constexpr int32_t kTdbUpperRecordNo = 2147483647;

// Compares two key parts (or two fields): negative, 0 or positive. dataSize1
// and dataSize2 are the bytes of each part, fieldSize the size of the column's
// field (it fixes the width of a string's length prefix). Every read stays
// within the given sizes; a Float NaN compares as less.
int CompareFields(const uint8_t* value1, const uint8_t* value2, int16_t typeCode,
                  int32_t dataSize1, int32_t dataSize2, int32_t fieldSize, bool hasNullByte,
                  int16_t level, uint32_t localeId, TStrCmpOptions options);

// One level of a key.
struct TTdbKeyPart {
    int16_t TypeCode = 0;
    int16_t Level = 6;     // the table level whose null flag placement the field follows
    int32_t FieldPos = 0;  // where the field starts in the record buffer
    int32_t FieldSize = 0;
    int32_t PartSize = 0;  // bytes of the part; the most it takes in a variable-size key
    bool HasNullByte = false;
    bool Descending = false;
    uint32_t LocaleId = kOwnOrderLocaleId;
    TStrCmpOptions Options = 0;
};

class TTdbKeyLayout {
public:
    TTdbKeyLayout() = default;
    // Raises ETdbEngine 28 with indexName when a part does not fit its field
    // (a fixed-width value cut, a string cut before its length prefix) or the
    // item would exceed kTdbMaxIndexItemSize.
    TTdbKeyLayout(std::vector<TTdbKeyPart> parts, bool varSize, const std::u16string& indexName);

    size_t PartCount() const { return FParts.size(); }
    const TTdbKeyPart& Part(size_t index) const { return FParts[index]; }
    bool VarSize() const { return FVarSize; }
    // The record number and every part at its full size.
    int32_t MaxItemSize() const { return FMaxItemSize; }

    // Builds the item of a record; item must hold MaxItemSize bytes, and what
    // the item does not use is zero-filled. Returns the bytes used.
    int32_t Build(const uint8_t* record, int32_t recordNo, std::span<uint8_t> item) const;
    // Writes the first partCount parts of item into the fields of record.
    void WriteBack(std::span<const uint8_t> item, uint8_t* record, size_t partCount) const;

    // The characters of String or WideString part Index of an item, read in
    // place (CharSize bytes each, little-endian); false for a NULL part.
    struct TText {
        const uint8_t* Chars = nullptr;
        int32_t Length = 0;
        int32_t CharSize = 1;
    };
    bool StringPartText(std::span<const uint8_t> item, size_t index, TText& text) const;

    // Whether x comes before y; options are added to every string part's
    // options. Equal keys clear unique and order by record number.
    bool Less(std::span<const uint8_t> x, std::span<const uint8_t> y, TStrCmpOptions options,
              bool& unique) const;
    // Appends to key bytes whose memcmp order is the order Less gives items
    // (with no added options), the record number last, so that no two items
    // have equal keys (TdbIndexSortKeys.cpp). False, key unchanged, when an
    // item's order cannot be put into bytes: a part that is not a string, a
    // nullable part of a level below 4, a text ending in NUL.
    bool AppendSortKey(std::span<const uint8_t> item, std::string& key) const;
    // The number of leading parts in which x and y are equal.
    int32_t EqualParts(std::span<const uint8_t> x, std::span<const uint8_t> y) const;
    // The bytes the parts of an item take, bounded by the item's size.
    int32_t UsedSize(std::span<const uint8_t> item) const;

private:
    struct TShape {
        bool FlagFirst = false;
        bool Compact = false;   // a string part stored only as long as its content
        int32_t PrefixSize = 0; // string length prefix
        int32_t CharSize = 1;
        int32_t MaxChars = 0;   // characters that fit in the part
    };

    // The bytes part index takes at p, given available bytes from p on.
    int32_t PartLength(size_t index, const uint8_t* p, int32_t available) const;
    int ComparePart(size_t index, const uint8_t* x, int32_t xSize, const uint8_t* y, int32_t ySize,
                    TStrCmpOptions options) const;
    int32_t BuildPart(size_t index, const uint8_t* field, uint8_t* out) const;

    std::vector<TTdbKeyPart> FParts;
    std::vector<TShape> FShapes;
    bool FVarSize = false;
    int32_t FMaxItemSize = 4;
};
