// Column type codes: the signed 16-bit numbers that name every data type in
// table files, index keys, values and expressions (one byte in table files),
// with the SQL name of each type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr int16_t kTypeNull = -1;
constexpr int16_t kTypeChar = 0;
constexpr int16_t kTypeString = 1;
constexpr int16_t kTypeSmallInt = 2;
constexpr int16_t kTypeFloat = 3;
constexpr int16_t kTypeByte = 4;
constexpr int16_t kTypeBoolean = 5;
constexpr int16_t kTypeDate = 6;
constexpr int16_t kTypeMemo = 7;
constexpr int16_t kTypeEnum = 8;
constexpr int16_t kTypeRecordId = 9;
constexpr int16_t kTypeLink = 10;
constexpr int16_t kTypeBlob = 11;
constexpr int16_t kTypeRelation = 12;
constexpr int16_t kTypeTime = 13;
constexpr int16_t kTypeObsolete14 = 14;  // columns of these two codes are dropped when read
constexpr int16_t kTypeObsolete15 = 15;
constexpr int16_t kTypeInteger = 16;
constexpr int16_t kTypeTimeStamp = 17;
constexpr int16_t kTypeWideString = 18;
constexpr int16_t kTypeWideMemo = 19;
constexpr int16_t kTypeBigInt = 20;
constexpr int16_t kTypeGuid = 21;
constexpr int16_t kTypeBinary = 22;

// True for -1 and every assigned code from 0 to 22 (not 14 and 15).
bool IsKnownTypeCode(int16_t code);

// The SQL name of a type: "VARCHAR(%d)" and "VARWCHAR(%d)" with the maximum
// length filled in, "CHAR(1)" for Char, and empty for an unknown code.
std::u16string SqlTypeName(int16_t code, int32_t maxLength = 0);

// The type code of an SQL type keyword (INTEGER, VARCHAR, AUTOINC, ...) or of a
// type's own SQL name ("LONGVARCHAR", "RecordId"), without regard to letter case.
std::optional<int16_t> TypeCodeFromSqlName(std::u16string_view name);
// Every name TypeCodeFromSqlName accepts, upper case, in a fixed order.
std::vector<std::u16string_view> SqlTypeKeywords();
