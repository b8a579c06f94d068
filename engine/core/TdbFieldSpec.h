// The description of one column that the handle API hands out: a record of
// fixed layout, filled from a column definition.
#pragma once

#include <cstdint>

struct TTdbFieldSpec {
    int16_t No;                  // column number, from 1
    char16_t Name[41];
    uint8_t Options;             // column options (nullable, calculated...)
    char16_t RangeOrFormula[256]; // the calculation of a calculated column ("@" first: program syntax)
    // Strings and memos: the collation; enumerations: the value names joined
    // with ","; links and relations: the linked table; record ids: the id index.
    char16_t SelectOrLink[2001];
    int16_t FldType;             // column type code; a single character is reported as a string of 1
    int32_t Param;               // strings: maximum length; floats: decimals; times: precision; record ids: 1
    int16_t InternalPosition;    // place and size of the field in the record buffer
    int16_t InternalSize;
};
