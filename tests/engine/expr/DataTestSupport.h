// Helpers the data type tests share.
#pragma once

#include "engine/core/TdbError.h"
#include "engine/core/dwUtils.h"
#include "engine/expr/TdbDataTypes.h"

#include <functional>
#include <string>
#include <vector>

// The code and message of the engine error an action raises; code 0 and the
// empty message when it raises none.
struct TEngineFailure {
    int Code = 0;
    std::string Message;
};

inline TEngineFailure FailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ETdbEngine& e) {
        return {e.Code(), e.what()};
    }
    return {};
}

inline const TTdbDataType* Type(int16_t code, bool nullable = true, int16_t level = 6) {
    return TTdbDataType::GetDataType(code, nullable, level);
}

inline const TTdbStringType* Varchar(int32_t length, std::u16string_view collation = u"",
                                     bool nullable = true, int16_t level = 6) {
    return TTdbDataType::GetStringType(kTypeString, nullable, level, collation, length);
}

inline const TTdbStringType* Varwchar(int32_t length, std::u16string_view collation = u"",
                                      bool nullable = true, int16_t level = 6) {
    return TTdbDataType::GetStringType(kTypeWideString, nullable, level, collation, length);
}

// A value of type read from its text form.
inline TTdbDataValue ValueOf(const TTdbDataType* type, std::u16string_view text) {
    TTdbDataValue value;
    type->ConvertFromString(value, text);
    return value;
}

inline TTdbDataValue IntegerValue(const TTdbDataType* type, int64_t number) {
    TTdbDataValue value;
    type->SetInteger(value, number);
    return value;
}

inline TTdbDataValue NullValue(const TTdbDataType* type) {
    TTdbDataValue value;
    type->SetNull(value);
    return value;
}

inline std::string TextOf(const TTdbDataType* type, const TTdbDataValue& value) {
    return Utf16ToUtf8(type->ConvertToString(value));
}

// The field bytes a value writes into a record.
inline std::vector<uint8_t> FieldOf(const TTdbDataType* type, const TTdbDataValue& value) {
    std::vector<uint8_t> field(static_cast<size_t>(type->DataSize()), 0xAA);
    type->CopyTo(value, field.data());
    return field;
}
