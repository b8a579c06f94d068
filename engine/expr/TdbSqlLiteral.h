// Literals of the SQL parser: the factor of a literal, the type of a string
// literal, the cast types and the EXTRACT fields.
#pragma once

#include "engine/expr/TdbExpression.h"

#include <memory>
#include <string>
#include <string_view>

std::unique_ptr<TTdbSimpleFactor> MakeSqlLiteral(std::u16string text, const TTdbDataType* type);
// ANSI when every character is below 256, else UTF-16; the approximate
// length of the text and no collation.
const TTdbDataType* SqlStringLiteralType(std::u16string_view text);
// The type CAST(... AS name(length)) names; length 0 when none was written.
const TTdbDataType* SqlCastType(int16_t columnType, int32_t length);
// year, month, day, weekday, weekdayname, week, hour, minute, second,
// millisecond, without regard to case.
bool IsExtractField(std::u16string_view name);
