// The text form of an index definition (index spec) and what index
// names say.
//
// A column spec is a list of items separated by ","; a comma inside
// parentheses, brackets, braces or quotes does not separate, and an item whose
// bracket or quote never closes runs to the end of the text. Each item is
//     [-] [$] reference [:n]        reference: Name, {Name} or a column number
// "-" makes the level descending; ":n" is read and ignored (every level covers
// its column's full size). A spec in parentheses, "(UPPER(DEU))", is
// a calculated index; the relation compiles it.
//
// Index kinds by name:
//   levels 4 to 6   "sys_Id", "sys_Inr", "sys_In<n>" (n > 0)    tikAdl
//                   any other "sys_..."                          tikConstraint
//                   "tmp..." (lower case)                        tikTemporary
//                   anything else, or a name with an extension   tikUser
//   levels 1 to 3   no extension, ".ind", ".$$i"                 tikUser
//                   ".?$??" (4 characters, "$" second)           tikTemporary
//                   ".inr", ".id", ".in1" .. ".in9"              tikAdl
//                   anything else                                tikUnknown
//
// Pure functions, safe from any thread.
#pragma once

#include "engine/expr/TdbSortDef.h"
#include "engine/storage/TdbIndexFile.h"
#include "engine/storage/TdbTableHeader.h" // error 98

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Engine error codes of index specifications.
constexpr int16_t kTdbErrIndexDataTooLarge = 11;
constexpr int16_t kTdbErrTooManyLevels = 61;

// The most levels an index may have at a table level.
int32_t MaxIndexLevels(int16_t tableLevel);

// The items of a column spec, trimmed of blanks, tabs and line
// breaks; a comma at the very end gives an empty last item.
std::vector<std::u16string> SplitIndexSpecification(std::u16string_view spec);

// What the column spec refers to: the column number (from 1) of a
// name, or 0 when no column has that name.
using TTdbColumnResolver = std::function<int32_t(std::u16string_view name)>;

// What a column number stands for in a definition.
struct TTdbSpecColumn {
    int16_t TypeCode = 0;
    uint16_t Size = 0;
};

// Parses a column spec (one that does not begin with "(") into
// levels. A reference that is a whole number from 1 to columns.size() names
// that column; otherwise resolve finds it by name. Every item is read; when
// any fails, ETdbEngine is raised for the last failure: 98 with the whole
// spec for an empty or unknown item, 61 for an item beyond
// MaxIndexLevels, 11 when the item would exceed the largest index item. At
// table level 6 a String or WideString level makes the definition
// variable-size.
TTdbSortDef ParseColumnSpecification(std::u16string_view spec,
                                     const std::vector<TTdbSpecColumn>& columns,
                                     const TTdbColumnResolver& resolve, int16_t tableLevel,
                                     bool unique);

// Whether the spec is a calculated one, and its text between the
// parentheses; raises ETdbEngine 98 when it begins with "(" but does not end
// with ")".
bool IsCalculatedSpecification(std::u16string_view spec);
std::u16string_view CalculatedSpecificationText(std::u16string_view spec);

TTdbIndexKind IndexKindOfName(std::u16string_view indexName, int16_t tableLevel);

// The name of temporary index number (1 to 99): "tmp001" at table levels 4 to
// 6, "<stdName>.$01" below.
std::u16string TemporaryIndexName(std::u16string_view stdName, int32_t number, int16_t tableLevel);
