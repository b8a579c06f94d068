// Sort keys of index items: bytes that order as the items' comparison does,
// made once per item so that sorting the items of an index build compares
// bytes instead of collating texts again at every comparison.
//
// A key holds each part in turn, then the record number. A string part is
// its text's collation sort key; a nullable one is led by 0 for NULL (which
// then ends the part, as every NULL is equal and first) or 1 before the text.
// A descending part has its bytes inverted: each part's bytes end so that no
// part's bytes begin another's, which keeps the inverted order exact. The
// record number is 32-bit big-endian with its sign bit flipped.
#include "engine/core/TdbIndexKeys.h"

#include "engine/expr/TdbCollation.h"
#include "engine/expr/TdbTypeCodes.h"

#include <algorithm>

namespace {

constexpr int32_t kRecordNoSize = 4;

// A little-endian number of width bytes; bytes beyond size read as 0.
uint32_t ReadPadded(const uint8_t* p, int32_t size, int width) {
    uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        if (i < size) value |= static_cast<uint32_t>(p[i]) << (8 * i);
    return value;
}

} // namespace

bool TTdbKeyLayout::AppendSortKey(std::span<const uint8_t> item, std::string& key) const {
    const size_t start = key.size();
    const auto size = static_cast<int32_t>(item.size());
    int32_t offset = kRecordNoSize;
    for (size_t i = 0; i < FParts.size(); ++i) {
        const TTdbKeyPart& part = FParts[i];
        const TShape& shape = FShapes[i];
        const bool wide = part.TypeCode == kTypeWideString;
        if ((part.TypeCode != kTypeString && !wide) || (part.HasNullByte && part.Level < 4)) {
            key.resize(start);
            return false;
        }
        const uint8_t* p = item.data() + std::min(offset, size);
        const int32_t length = PartLength(i, p, size - offset);
        offset += length;
        const size_t partStart = key.size();
        // The field's value without its null flag.
        const uint8_t* value = p;
        int32_t valueSize = length;
        if (part.HasNullByte) {
            const bool present = length > 0 && (shape.FlagFirst ? p[0] != 0 : p[length - 1] != 0);
            key.push_back(present ? 1 : 0);
            if (length > 0) --valueSize;
            if (shape.FlagFirst && length > 0) ++value;
            if (!present) valueSize = -1;
        }
        if (valueSize >= 0) {
            bool made = false;
            if (shape.PrefixSize == 0) {
                // One character: 0 stands for the empty text.
                const int32_t chars = valueSize >= 1 && value[0] != 0 ? 1 : 0;
                made = AppendCollationSortKey(std::string_view(reinterpret_cast<const char*>(value), chars),
                                              part.Options, part.LocaleId, key);
            } else {
                const int64_t stored = ReadPadded(value, valueSize, shape.PrefixSize);
                const int64_t room = std::max(0, valueSize - shape.PrefixSize) / shape.CharSize;
                const auto chars = static_cast<size_t>(std::min(stored, room));
                const uint8_t* text = value + shape.PrefixSize;
                if (wide) {
                    std::u16string units(chars, u'\0');
                    for (size_t c = 0; c < chars; ++c)
                        units[c] = static_cast<char16_t>(text[2 * c] | (text[2 * c + 1] << 8));
                    made = AppendCollationSortKey(units, part.Options, part.LocaleId, key);
                } else {
                    made = AppendCollationSortKey(std::string_view(reinterpret_cast<const char*>(text), chars),
                                                  part.Options, part.LocaleId, key);
                }
            }
            if (!made) {
                key.resize(start);
                return false;
            }
        }
        if (part.Descending)
            for (size_t b = partStart; b < key.size(); ++b) key[b] = static_cast<char>(~key[b]);
    }
    const uint32_t recordNo = ReadPadded(item.data(), size, kRecordNoSize) ^ 0x80000000u;
    for (int shift = 24; shift >= 0; shift -= 8) key.push_back(static_cast<char>((recordNo >> shift) & 0xFF));
    return true;
}
