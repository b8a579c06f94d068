// Sort keys of index items: sorting items by their key bytes gives exactly
// the order the key layout's comparison gives, for generated texts over every
// 8-bit character (and UTF-16 units), each ordering and its options, NULLs,
// equal texts (kept in record order), descending parts and both part shapes
// (variable-size at level 6, fixed with the flag last at level 5). Texts the
// bytes cannot order (ending in NUL) and parts that are not strings have no
// key.
#include "engine/core/TdbIndexKeys.h"
#include "engine/expr/TdbCollation.h"
#include "engine/expr/TdbTypeCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int32_t kChars = 12;

// One part over a field at FieldPos; a String field of kChars characters
// (WideString: UTF-16 units) with its null flag and a one-byte length prefix
// (two for WideString).
TTdbKeyPart StringPart(int16_t typeCode, int16_t level, int32_t fieldPos, uint32_t localeId,
                       TStrCmpOptions options, bool descending) {
    TTdbKeyPart part;
    part.TypeCode = typeCode;
    part.Level = level;
    part.FieldPos = fieldPos;
    part.FieldSize = typeCode == kTypeWideString ? 1 + 2 + 2 * kChars : 1 + 1 + kChars;
    part.PartSize = part.FieldSize;
    part.HasNullByte = true;
    part.Descending = descending;
    part.LocaleId = localeId;
    part.Options = options;
    return part;
}

// Writes a text (nullptr: NULL) into the part's field as the record holds it.
void PutText(const TTdbKeyPart& part, const std::u16string* text, uint8_t* record) {
    uint8_t* field = record + part.FieldPos;
    std::memset(field, 0, static_cast<size_t>(part.FieldSize));
    const bool flagFirst = part.Level >= 6;
    uint8_t& flag = flagFirst ? field[0] : field[part.FieldSize - 1];
    if (!text) return;
    flag = 1;
    uint8_t* value = field + (flagFirst ? 1 : 0);
    const bool wide = part.TypeCode == kTypeWideString;
    const auto length = static_cast<uint16_t>(text->size());
    value[0] = static_cast<uint8_t>(length);
    if (wide) value[1] = static_cast<uint8_t>(length >> 8);
    uint8_t* chars = value + (wide ? 2 : 1);
    for (size_t i = 0; i < text->size(); ++i) {
        if (wide) {
            chars[2 * i] = static_cast<uint8_t>((*text)[i]);
            chars[2 * i + 1] = static_cast<uint8_t>((*text)[i] >> 8);
        } else {
            chars[i] = static_cast<uint8_t>((*text)[i]);
        }
    }
}

// Short texts from a small alphabet (so that texts begin one another, differ
// only by accents or case, and repeat) mixed with any 8-bit character; for
// UTF-16 also characters above 0xFF.
std::vector<std::u16string> Texts(std::mt19937& random, bool wide, size_t count) {
    const std::u16string alphabet = u"aAsSzZ \u00DF\u00E4\u00C4\u00F6\u00F5\u00E9cCsSyY^\u007F-";
    std::vector<std::u16string> texts;
    for (size_t n = 0; n < count; ++n) {
        std::u16string text;
        const size_t length = random() % (kChars + 1);
        for (size_t i = 0; i < length; ++i) {
            const uint32_t pick = random() % 10;
            if (pick < 6) text += alphabet[random() % alphabet.size()];
            else if (pick < 9 || !wide) text += static_cast<char16_t>(1 + random() % 255);
            else text += static_cast<char16_t>(0x100 + random() % 0x2200);
        }
        // Every 8-bit character and the texts they end.
        if (n < 255) text = std::u16string(1, static_cast<char16_t>(n + 1)) + text.substr(0, kChars - 1);
        texts.push_back(text);
    }
    return texts;
}

struct TCase {
    const char* Name;
    int16_t TypeCode;
    int16_t Level;
    const char16_t* Collation; // of the first part
    bool Descending;           // the second part
};

void PrintTo(const TCase& c, std::ostream* out) { *out << c.Name; }

class IndexSortKeyTest : public testing::TestWithParam<TCase> {};

TEST_P(IndexSortKeyTest, SortingByKeysGivesTheComparisonsOrder) {
    const TCase& c = GetParam();
    const TTdbCollation collation = RequireCollation(c.Collation);
    const bool wide = c.TypeCode == kTypeWideString;
    // Every combination of the options over the ordering.
    for (TStrCmpOptions options = 0; options <= (scoCaseSensitive | scoLigatureSensitive | scoAccentSensitive);
         ++options) {
        SCOPED_TRACE(testing::Message() << "options " << int{options});
        const TTdbKeyPart first =
            StringPart(c.TypeCode, c.Level, 0, collation.LocaleId, options, false);
        const TTdbKeyPart second = StringPart(c.TypeCode, c.Level, first.FieldSize, kOwnOrderLocaleId,
                                              scoAccentSensitive, c.Descending);
        const TTdbKeyLayout layout({first, second}, c.Level >= 6, u"Test");
        std::mt19937 random(options + 1);
        const std::vector<std::u16string> texts = Texts(random, wide, 900);
        const std::vector<std::u16string> seconds = {u"", u"b", u"\u00E1b", u"ab"};
        struct TItem {
            std::vector<uint8_t> Bytes;
            std::string Key;
        };
        std::vector<TItem> items;
        std::vector<uint8_t> record(static_cast<size_t>(first.FieldSize + second.FieldSize));
        for (size_t n = 0; n < texts.size() + 40; ++n) {
            // NULLs and repeats with the record numbers out of order.
            const bool null = n >= texts.size() && n % 4 == 0;
            const std::u16string& text = n < texts.size() ? texts[n] : texts[n % 7];
            PutText(first, null ? nullptr : &text, record.data());
            const std::u16string& other = seconds[n % seconds.size()];
            PutText(second, n % 9 == 0 ? nullptr : &other, record.data());
            TItem item;
            item.Bytes.resize(static_cast<size_t>(layout.MaxItemSize()));
            const auto recordNo = static_cast<int32_t>((n * 7919) % 5003 + 1);
            item.Bytes.resize(static_cast<size_t>(layout.Build(record.data(), recordNo, item.Bytes)));
            const bool endsInNul = !null && !text.empty() && (wide ? text.back() == 0 : (text.back() & 0xFF) == 0);
            ASSERT_EQ(layout.AppendSortKey(item.Bytes, item.Key), !endsInNul);
            if (endsInNul) continue;
            items.push_back(std::move(item));
        }
        std::vector<TItem> byComparison = items;
        std::sort(byComparison.begin(), byComparison.end(), [&](const TItem& x, const TItem& y) {
            bool unique = true;
            return layout.Less(x.Bytes, y.Bytes, 0, unique);
        });
        std::vector<TItem> byKey = items;
        std::sort(byKey.begin(), byKey.end(), [](const TItem& x, const TItem& y) { return x.Key < y.Key; });
        ASSERT_EQ(byKey.size(), byComparison.size());
        for (size_t i = 0; i < byKey.size(); ++i)
            ASSERT_EQ(byKey[i].Bytes, byComparison[i].Bytes) << "at " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Parts, IndexSortKeyTest,
    testing::Values(TCase{"OwnLevel6", kTypeString, 6, u"ZererAZ", false},
                    TCase{"OwnLevel5Descending", kTypeString, 5, u"ZererAZ", true},
                    TCase{"OwnWide", kTypeWideString, 6, u"ZererAZ", true},
                    TCase{"Hungarian", kTypeString, 6, u"Hungarian", false},
                    TCase{"GermanLevel5", kTypeString, 5, u"German", true},
                    TCase{"HungarianWide", kTypeWideString, 6, u"Hungarian", false}),
    [](const testing::TestParamInfo<TCase>& info) { return std::string(info.param.Name); });

TEST(IndexSortKeyParts, PartsWithoutAnOrderInBytesGiveNoKey) {
    TTdbKeyPart number;
    number.TypeCode = kTypeInteger;
    number.FieldSize = number.PartSize = 4;
    const TTdbKeyLayout integers({number}, false, u"Test");
    std::vector<uint8_t> record(4, 1), item(static_cast<size_t>(integers.MaxItemSize()));
    std::string key = "kept";
    EXPECT_FALSE(integers.AppendSortKey({item.data(), static_cast<size_t>(integers.Build(record.data(), 1, item))}, key));
    EXPECT_EQ(key, "kept");

    // A nullable part of a level below 4 looks at its flag last.
    const TTdbKeyLayout old({StringPart(kTypeString, 3, 0, kOwnOrderLocaleId, 0, false)}, false, u"Test");
    record.assign(1 + 1 + kChars, 0);
    item.assign(static_cast<size_t>(old.MaxItemSize()), 0);
    EXPECT_FALSE(old.AppendSortKey({item.data(), static_cast<size_t>(old.Build(record.data(), 1, item))}, key));
    EXPECT_EQ(key, "kept");
}

} // namespace
