// The families of column types that conversion and arithmetic reason about.
#pragma once

#include "engine/expr/TdbData.h"

// Several column codes share a family: string, memo and both wide forms are String, and blob and
// binary are both Binary.
enum class TTdbTypeFamily { Null, Integer, Float, Enum, Date, Time, TimeStamp, Char, String, Guid, Binary, Relation };

inline TTdbTypeFamily FamilyOf(const TTdbDataType* type) {
    switch (type->ColumnType()) {
    case kTypeNull: return TTdbTypeFamily::Null;
    case kTypeFloat: return TTdbTypeFamily::Float;
    case kTypeEnum: return TTdbTypeFamily::Enum;
    case kTypeDate: return TTdbTypeFamily::Date;
    case kTypeTime: return TTdbTypeFamily::Time;
    case kTypeTimeStamp: return TTdbTypeFamily::TimeStamp;
    case kTypeChar: return TTdbTypeFamily::Char;
    case kTypeString:
    case kTypeMemo:
    case kTypeWideString:
    case kTypeWideMemo: return TTdbTypeFamily::String;
    case kTypeGuid: return TTdbTypeFamily::Guid;
    case kTypeBlob:
    case kTypeBinary: return TTdbTypeFamily::Binary;
    case kTypeRelation: return TTdbTypeFamily::Relation;
    // Every code not listed, booleans and bytes included, counts as Integer.
    default: return TTdbTypeFamily::Integer;
    }
}

// Enums are not counted as numbers here.
inline bool IsNumberFamily(TTdbTypeFamily family) {
    return family == TTdbTypeFamily::Integer || family == TTdbTypeFamily::Float;
}

inline bool IsTextFamily(TTdbTypeFamily family) {
    // Char counts as text alongside the string codes.
    return family == TTdbTypeFamily::String || family == TTdbTypeFamily::Char;
}

// Whether values of the family have a text form.
inline bool HasTextForm(TTdbTypeFamily family) {
    // Null, numbers, enums, dates, times, GUIDs and text all have a text form; Binary and Relation
    // do not.
    return family != TTdbTypeFamily::Binary && family != TTdbTypeFamily::Relation;
}
