// Field values in the engine's record image: where the null flag sits at each
// table level, how strings choose their length form, how dates are packed,
// and that what is written reads back.
#include "dataaccess/TdbFieldCodec.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/dataset/FieldClasses.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace TdbDataSet;

namespace {

// The field sits at byte 3, so bytes before and after it show any stray write. The null-byte
// option is set only for nullable fields, and Size carries the maximum length that strings and
// enumerations are cut or checked against.
TTdbFieldDef Def(TTdbDataType type, int16_t size, bool nullable, int32_t maxLength = 0) {
    TTdbFieldDef def;
    def.Name = u"F";
    def.DataTypeTdb = type;
    def.BufPosition = 3;  // not at the start of the record
    def.BufSize = size;
    def.Options = nullable ? kFieldOptionHasNullByte : 0;
    def.Size = maxLength;
    return def;
}

}  // namespace

// BufSize 5 is four value bytes plus one flag byte. At level 6 the flag is byte 3 and the value
// starts at 4. At level 5 the value takes bytes 3..6 and the flag is byte 7. image[first] == 0x04
// shows the low byte of 0x01020304 stored first. A flag of 1 means a value, 0 means null, and then
// ReadFieldValue returns false.
TEST(TdbFieldCodec, TheNullFlagLeadsAtLevelSixAndTrailsBelow) {
    for (const int level : {5, 6}) {
        const TTdbFieldDef def = Def(dtInteger, 5, true);
        std::vector<uint8_t> image(12, 0xEE);
        const int32_t value = 0x01020304;
        WriteFieldValue(def, level, image, &value);
        const size_t flag = level == 6 ? 3 : 7;
        const size_t first = level == 6 ? 4 : 3;
        EXPECT_EQ(image[flag], 1) << "level " << level;
        EXPECT_EQ(image[first], 0x04) << "level " << level;
        int32_t read = 0;
        EXPECT_TRUE(ReadFieldValue(def, level, image, &read));
        EXPECT_EQ(read, value);

        WriteFieldValue(def, level, image, nullptr);
        EXPECT_EQ(image[flag], 0);
        EXPECT_FALSE(ReadFieldValue(def, level, image, &read));
        EXPECT_EQ(image[0], 0xEE);  // nothing outside the field changed
        EXPECT_EQ(image[8], 0xEE);
    }
}

// With MaxLength 255 one length byte precedes the text, so the text starts at 3+1 = 4. With 256 a
// two-byte length is used, so it starts at 3+2 = 5. The 300-character input is cut to MaxLength,
// and the read buffer needs one more byte for the terminator.
TEST(TdbFieldCodec, StringsUseALengthByteUpTo255AndAWordBeyond) {
    struct TCase {
        int16_t Size;
        int32_t MaxLength;
        size_t TextOffset;
    };
    for (const TCase& c : {TCase{256, 255, 4}, TCase{258, 256, 5}}) {
        const TTdbFieldDef def = Def(dtString, c.Size, false, c.MaxLength);
        std::vector<uint8_t> image(300, 0);
        const std::string text(300, 'x');
        WriteFieldValue(def, 6, image, text.c_str());
        std::vector<char> read(static_cast<size_t>(c.MaxLength) + 1);
        ASSERT_TRUE(ReadFieldValue(def, 6, image, read.data()));
        EXPECT_EQ(std::strlen(read.data()), static_cast<size_t>(c.MaxLength));  // cut to the column
        EXPECT_EQ(image[c.TextOffset], 'x');
    }
    // A single character keeps its flag last at every level; an empty string is no null.
    const TTdbFieldDef single = Def(dtString, 2, true, 1);
    // Unlike the integer at level 6, the one-character field has its character at byte 3 and its
    // flag after it at byte 4.
    std::vector<uint8_t> image(8, 0);
    WriteFieldValue(single, 6, image, "Q");
    EXPECT_EQ(image[3], 'Q');
    EXPECT_EQ(image[4], 1);
    WriteFieldValue(single, 6, image, "");
    char read[2] = {'?', '?'};
    EXPECT_TRUE(ReadFieldValue(single, 6, image, read));
    EXPECT_EQ(read[0], '\0');
}

// The date is packed as year*512 + month*32 + day, so 2014-03-05 gives 1031168 + 96 + 5 = 1031269,
// and reading it back restores the day number.
TEST(TdbFieldCodec, DatesArePackedAndTimesKeepTheirForm) {
    const TTdbFieldDef date = Def(dtDate, 4, false);
    std::vector<uint8_t> image(16, 0);
    const int32_t day = DateToDayNumber(2014, 3, 5);
    WriteFieldValue(date, 6, image, &day);
    int32_t packed = 0;
    std::memcpy(&packed, image.data() + 3, 4);
    EXPECT_EQ(packed, 2014 * 512 + 3 * 32 + 5);
    int32_t read = 0;
    EXPECT_TRUE(ReadFieldValue(date, 6, image, &read));
    EXPECT_EQ(read, day);
    WriteFieldValue(date, 6, image, nullptr);
    EXPECT_FALSE(ReadFieldValue(date, 6, image, &read));

    // Precision up to 2 keeps minutes in 16 bits.
    const TTdbFieldDef minutes = Def(dtTime, 2, false);
    // 13:45:59.999 is 49,559,999 ms. The two-byte time keeps whole minutes, so 825 minutes * 60000
    // = 49,500,000 is read back.
    const int32_t ms = (13 * 60 + 45) * 60000 + 59999;
    WriteFieldValue(minutes, 6, image, &ms);
    EXPECT_TRUE(ReadFieldValue(minutes, 6, image, &read));
    EXPECT_EQ(read, (13 * 60 + 45) * 60000);

    // The eight-byte date-time is a double of milliseconds and round-trips exactly, including the
    // 1234 ms.
    const TTdbFieldDef stamp = Def(dtDateTime, 8, false);
    const double when = static_cast<double>(day) * 86400000.0 + 1234;
    WriteFieldValue(stamp, 6, image, &when);
    double back = 0;
    EXPECT_TRUE(ReadFieldValue(stamp, 6, image, &back));
    EXPECT_EQ(back, when);
}

// An enumeration stores the 1-based position of the name in Spec, so "kék", the third name, is
// byte 3. A zero byte reads as no value, and a name not in the list throws. The read buffer is 41
// for 40 characters plus the terminator.
TEST(TdbFieldCodec, EnumerationsReadTheirNamesAndRefuseOthers) {
    TTdbFieldDef def = Def(dtEnum, 1, false, 40);
    def.Spec = u"piros,zöld,kék";
    std::vector<uint8_t> image(8, 0);
    char16_t read[41] = {};
    EXPECT_FALSE(ReadFieldValue(def, 6, image, read));
    WriteFieldValue(def, 6, image, u"kék");
    EXPECT_EQ(image[3], 3);
    EXPECT_TRUE(ReadFieldValue(def, 6, image, read));
    EXPECT_EQ(std::u16string(read), u"kék");
    EXPECT_THROW(WriteFieldValue(def, 6, image, u"sárga"), EDatabaseError);
}
