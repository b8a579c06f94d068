// Index definitions: the order of an index as a list of levels (column,
// key part size, type code, direction) or as one calculation; whether one
// index can serve the order another definition asks for; the text form of a
// definition and the 50-byte vector form that table levels 1 to 3 store.
//
// 50-byte vector form, little-endian, ten 5-byte entries:
//   column index, per level:   0  2  column number, + 0x8000 when descending
//                               2  2  key part size in bytes
//                               4  1  column type code
//     after the last level (fewer than 10): 0, 0 and 0xFF for a unique
//     index (else 0); the remaining entries are zero
//   calculated index:           0  2  0xFFFF
//                               2  2  key size
//                               4  1  result type code
//                               5  1  length of the calculation text (<= 44)
//                               6 44  calculation text, ANSI
//
// A definition is plain data that its holder guards; it owns its calculation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

constexpr size_t kTdbMaxSortLevels = 256;
constexpr size_t kTdbSortVectorSize = 50;
constexpr size_t kTdbSortVectorLevels = 10;
constexpr size_t kTdbSortVectorMaxCalcLength = 44;
// A key item begins with the 32-bit record number.
constexpr int32_t kTdbKeyRecordNoSize = 4;

using TTdbSortVector = std::array<uint8_t, kTdbSortVectorSize>;

// The calculation of a calculated index, as far as its definition needs it.
class TTdbSortCalculation {
public:
    virtual ~TTdbSortCalculation() = default;
    // The expression text without the program-language mark "@".
    virtual const std::u16string& Source() const = 0;
    virtual bool IsProgramLanguage() const = 0;
    // Whether both compute the same key.
    virtual bool IsSame(const TTdbSortCalculation& other) const = 0;
};

// Makes the calculation of a calculated index from its stored text for a
// table level.
using TTdbSortCalculationFactory =
    std::function<std::unique_ptr<TTdbSortCalculation>(std::u16string_view source,
                                                       int16_t tableLevel)>;

// One level of an index.
struct TTdbSortItem {
    uint8_t TypeCode = 0;
    int16_t FieldNo = 0;  // column number, from 1
    int16_t Size = 0;     // key part size in bytes
    bool Descending = false;
    bool operator==(const TTdbSortItem&) const = default;
};

// What the text form needs to know of the column with number n (element n - 1).
struct TTdbSortColumn {
    std::u16string_view Name;
    uint16_t Size = 0; // field size in bytes
};

class TTdbSortDef {
public:
    TTdbSortDef() = default;
    TTdbSortDef(TTdbSortDef&&) = default;
    TTdbSortDef& operator=(TTdbSortDef&&) = default;

    std::u16string FName;   // the index name
    std::u16string FSource; // the definition text
    bool IsUnique = false;
    bool IsVarSize = false;
    bool IsCalculated = false;
    int16_t LevelCount = 0;
    std::array<TTdbSortItem, kTdbMaxSortLevels> Items{};
    std::unique_ptr<TTdbSortCalculation> FCalculation;
    int32_t FSize = 0; // item size: record number and every key part

    // Whether this index serves the order of indexDef: the same calculation,
    // or indexDef's columns are the first columns of this index in the same
    // directions, or, when allowReverse, all in the opposite directions
    // (then reverse is set).
    bool Covers(const TTdbSortDef& indexDef, bool allowReverse, bool& reverse) const;
    // The same flags, levels and calculation text; reverse is always false.
    bool Equals(const TTdbSortDef& indexDef, bool& reverse) const;

    // The text form, e.g. "DEU, -HUN" (readable), "${DEU}, -${HUN}", "$2, -$3"
    // or "(UPPER(DEU))". withSize: 0 never, 1 where the key part is shorter or
    // longer than the column, 2 always appends ":" and the size (in characters
    // for strings).
    std::u16string CalcSpecification(std::span<const TTdbSortColumn> columns, int16_t tableLevel,
                                      bool readable, bool fieldNumbers, int withSize,
                                      bool reverse) const;

    // FSize from the key part sizes.
    void CalcSize();

    // Raises ETdbEngine 61 for more than 10 levels and 60 for a calculation
    // text longer than 44 ANSI characters.
    TTdbSortVector ToVector() const;
    // Raises ETdbEngine 28 with the name for a damaged vector.
    static TTdbSortDef FromVector(const TTdbSortVector& vector, int16_t tableLevel,
                                  const TTdbSortCalculationFactory& createCalculation,
                                  std::u16string name = {});
};
