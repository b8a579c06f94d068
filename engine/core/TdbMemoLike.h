// A condition that is one "MEMO LIKE 'pattern'" on an 8-bit memo column read
// as it is stored. A full scan then matches each memo's bytes as they are
// read, without making a value of them for the condition's expression; the
// answer is the condition's own (same text, same matcher).
#pragma once

#include "engine/core/TdbSqlCondition.h"
#include "engine/expr/TdbDataTypes.h"

#include <memory>
#include <string>

class TTdbMemoLike {
public:
    // Null unless Condition is such a condition on a column of Accessor's relation.
    static std::unique_ptr<TTdbMemoLike> Create(TTdbContextCondition& Condition, TTdbAccessor& Accessor);

    // The condition on the accessor's current record: 1 or 0, or -1 when the
    // condition must answer itself (no text stored, a value being written, a
    // read that failed and is to be reported as the condition reports it).
    int Answer();

private:
    TTdbMemoLike(TTdbAccessor& Accessor, int32_t FieldNo, TTdbAnsiStringType::TTextMatcher Matcher,
                 size_t MaxLength);

    TTdbAccessor& FAccessor;
    int32_t FFieldNo;
    TTdbAnsiStringType::TTextMatcher FMatcher; // as the condition matches: in the type it matches the column in
    size_t FMaxLength;                         // where a value of the column's type is cut
    std::string FText;
};
