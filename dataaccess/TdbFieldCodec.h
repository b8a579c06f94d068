// Value transfer between the framework's field buffers (the native layouts of
// platform/dataset/Field.h) and a column's bytes in the engine's record image:
//
//   null flag    columns with option 0x08 carry one: the first byte of the
//                field at level 6, the last below (a one-character column
//                keeps it last at every level); 0 = null
//   string       1 character, or 1 length byte, or a 16-bit length, then
//                8-bit ANSI characters (passed through unchanged)
//   wide string  16-bit length in characters, then UTF-16LE
//   date         year * 512 + month * 32 + day; 0 = null
//   time         16-bit minutes (precision up to 2) or 32-bit milliseconds
//   date-time    packed date, then 32-bit milliseconds; both 0 = null
//   memo, blob   32-bit first block; 0 = no content
//   enumeration  8-bit ordinal from 1 of the names in the column's list; 0 = null
//   link         32-bit record id of the linked record; 0 = null
#pragma once

#include "dataaccess/TdbFieldDefs.h"

#include <cstdint>
#include <span>

// Decodes the column's value into native (nullptr: only whether it is
// present); false when the value is null.
bool ReadFieldValue(const TTdbFieldDef& def, int tableLevel, std::span<const uint8_t> image, void* native);
// Encodes the native value (nullptr: null) into the column's bytes.
void WriteFieldValue(const TTdbFieldDef& def, int tableLevel, std::span<uint8_t> image, const void* native);
// The 32-bit record id a link column holds (0 for none).
int32_t ReadLinkId(const TTdbFieldDef& def, std::span<const uint8_t> image);
void WriteLinkId(const TTdbFieldDef& def, std::span<uint8_t> image, int32_t recordId);
