// Keys and passwords: a table opens only with a key that fits its method, and
// a new table is refused what its level cannot hold.
#include "tests/engine/storage/TableFileFixture.h"

#include "engine/storage/TdbFileNames.h"

TEST_F(TableFileTest, AWrongKeyFailsWith38BeforeAnyRecordIsRead) {
    struct Case {
        int16_t Level;
        TdwEncryptionMethod Method;
        const char16_t* Key;
        const char16_t* WrongKey;
    } const cases[] = {
        {6, emFast, u"schnell", u"langsam"},
        {6, emBlowfish, u"Fisch", u"Vogel"},
        {6, emRijndael, u"Rijndael", u"rijndael"},
        {6, emProtection, u"jelszo", u"jelszó"},
        {6, emBlowfish, u"Fisch", u""},
        {5, emFast, u"schnell", u"langsam"},
        {5, emBlowfish, u"Fisch", u"Vogel"},
        {5, emProtection, u"Jelszó", u"Jelszo"},
        {4, emFast, u"schnell", u"langsam"},
        {4, emBlowfish, u"Fisch", u"Vogel"},
        {4, emRijndael, u"Rijndael", u"rijndael"},
        {4, emProtection, u"jelszo", u"jelszx"},
        {3, emClassic1, u"titok;12345", u"tutok;12345"},
        {3, emProtection, u"jelszo", u"masik"},
        {2, emProtection, u"jelszo", u""},
    };
    // n gives each case its own file name, so no case opens a table left by an earlier one.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.Level << " method " << int{c.Method}
                                        << " key " << S(c.WrongKey));
        const std::u16string name = TableFileName(u"Key" + U(std::to_string(++n)), c.Level);
        TableDefs defs = SampleDefs(c.Level);
        // Create returns 0 on success and the negated error code on failure; the services object
        // keeps the message.
        ASSERT_EQ(Create(name, c.Level, defs, c.Method, c.Key), 0) << S(FServices.LastErrorMsg());
        // A record count the file cannot hold would be repaired (written) by a
        // successful open; after a refused one the file is unchanged.
        std::string bytes = Bytes(name);
        // The record count sits at byte 7 for levels 5 and 6, at 6 for level 2, and at 10 for
        // levels 3 and 4. 99999 records cannot fit in the new file, so an accepted open would
        // rewrite this field.
        const size_t countPos = c.Level >= 5 ? 7 : c.Level == 2 ? 6 : 10;
        Put32(bytes, countPos, 99999);
        SetBytes(name, bytes);

        TableDefs read;
        // The cipher comes from the file; only the key differs from the stored one.
        TdwCryptor wrong(emNone, c.WrongKey);
        auto file = DataFile(name);
        // Open reports failure as the negated code, while the services object keeps the positive
        // code and its message.
        EXPECT_EQ(Open(*file, read, wrong), -kTdbErrWrongKey);
        EXPECT_EQ(FServices.LastErrorCode(), kTdbErrWrongKey);
        EXPECT_EQ(S(FServices.LastErrorMsg()), "The supplied user credentials are invalid");
        // A refused open must leave the object closed, read no columns, hold no handle on the
        // file, and leave the planted count unrepaired. This shows the key is checked before the
        // count.
        EXPECT_FALSE(file->IsOpen());
        EXPECT_EQ(read.Columns.Count(), 0u);
        EXPECT_TRUE(FileIsFree(name));
        EXPECT_EQ(Bytes(name), bytes);

        TdwCryptor right(emNone, c.Key);
        // The same file object is reopened with the right key, so a refused Open must leave it
        // usable.
        ASSERT_EQ(Open(*file, read, right), 0) << S(FServices.LastErrorMsg());
        // Opening sets the cryptor's method from the header.
        EXPECT_EQ(right.EncryptionMethod(), c.Method);
    }
}

TEST_F(TableFileTest, ThePasswordIsStoredScrambled) {
    TableDefs defs = SampleDefs(6);
    ASSERT_EQ(Create(u"Scrambled.tdbt", 6, defs, emProtection, u"AB"), 0);
    const std::string bytes = Bytes(u"Scrambled.tdbt");
    // Method none leaves the block plain: signature (82 bytes), then the password.
    const size_t password = 4529 + 82;
    // The password is a 16-bit length followed by the characters complemented and in reverse
    // order: "AB" is stored as ~'B', ~'A'.
    EXPECT_EQ(Get16(bytes, password), 2);
    EXPECT_EQ(Get16(bytes, password + 2), static_cast<uint16_t>(~u'B'));
    EXPECT_EQ(Get16(bytes, password + 4), static_cast<uint16_t>(~u'A'));
    EXPECT_EQ(Get16(bytes, password + 6), 0);   // padded to 40 characters
    // The password takes 2 + 40 * 2 = 82 bytes whatever its length, so the collation's length of 2
    // comes right after.
    EXPECT_EQ(Get16(bytes, password + 82), 2);  // the collation "HU" follows the padding
    const std::string signature = bytes.substr(4529, 82);
    // The signature is a length of 40 followed by 40 lowercase letters. Three positions are
    // checked for fixed letters; the rest only need to be in a..z.
    EXPECT_EQ(Get16(signature, 0), 40);
    for (size_t i = 0; i < 40; ++i) {
        const uint16_t c = Get16(signature, 2 + 2 * i);
        EXPECT_TRUE(c >= 'a' && c <= 'z') << i;
    }
    EXPECT_EQ(Get16(signature, 2 + 2 * 7), 't');
    EXPECT_EQ(Get16(signature, 2 + 2 * 24), 'd');
    EXPECT_EQ(Get16(signature, 2 + 2 * 37), 'b');
}

TEST_F(TableFileTest, NewFileRefusesWhatTheLevelCannotHold) {
    struct Case {
        const char* What;
        int16_t Level;
        TdwEncryptionMethod Method;
        const char16_t* Key;
        // Change edits the sample definitions before Create; nullptr leaves them as they are.
        void (*Change)(TableDefs&);
        int16_t Code;
        const char* Message;  // a part of the message
    } const cases[] = {
        {"strong cipher below level 4", 3, emBlowfish, u"k", nullptr, kTdbErrLevelFeature,
         "\" uses a feature that is not supported by tables of this level: Strong encryption"},
        {"classic cipher at level 6", 6, emClassic1, u"a;1", nullptr, kTdbErrLevelFeature,
         "\" uses a feature that is not supported by tables of this level: Classic encryption"},
        {"missing key", 6, emRijndael, u"", nullptr, kTdbErrInvalidPassword, nullptr},
        {"classic key without number", 3, emClassic1, u"abc", nullptr, kTdbErrInvalidPassword,
         nullptr},
        {"level 1", 1, emNone, u"", nullptr, kTdbErrNotSupported, nullptr},
        {"level 7", 7, emNone, u"", nullptr, kTdbErrInvalidParameter, nullptr},
        {"no columns", 6, emNone, u"", [](TableDefs& d) { d.Columns.Clear(); },
         kTdbErrTooManyColumns, nullptr},
        {"record too large", 6, emNone, u"",
         [](TableDefs& d) {
             // Together the two strings push the record past what a level 6 record can hold, which
             // is reported with the column-count code.
             AddColumn(d, 6, u"Huge", kTypeString, 32000);
             AddColumn(d, 6, u"More", kTypeString, 1000);
         },
         kTdbErrTooManyColumns, nullptr},
        {"blank in a level 3 name", 3, emNone, u"",
         [](TableDefs& d) { d.Columns[1].Name = u"Two words"; }, kTdbErrInvalidIdentifier,
         "\"Two words\" is not a valid identifier"},
        {"trailing _ in a level 3 name", 3, emNone, u"",
         [](TableDefs& d) { d.Columns[1].Name = u"Name_"; }, kTdbErrInvalidIdentifier, nullptr},
        {"level 2 link name too long", 2, emNone, u"",
         [](TableDefs& d) {
             // Column 12 of the level 2 sample is used as a link column; a linked table name of 32
             // characters is refused.
             static_cast<TTdbAdlColumnDef&>(d.Columns[12]).LinkedTable =
                 u"AVeryLongTableNameIndeedItIsTrue";
         },
         kTdbErrInvalidIdentifier, nullptr},
        {"name of 41 characters", 6, emNone, u"",
         [](TableDefs& d) { d.Columns[1].Name = std::u16string(41, u'n'); },
         kTdbErrInvalidIdentifier, nullptr},
        {"name outside the code page", 4, emNone, u"",
         [](TableDefs& d) { d.Columns[1].Name = u"Имя"; }, kTdbErrInvalidIdentifier, nullptr},
        {"BigInt at level 2", 2, emNone, u"",
         [](TableDefs& d) { AddColumn(d, 2, u"Big", kTypeBigInt); }, kTdbErrLevelFeature, nullptr},
        {"collation at level 2", 2, emNone, u"", [](TableDefs& d) { d.Collation = u"DE"; },
         kTdbErrLevelFeature, nullptr},
        {"keys at level 3", 3, emNone, u"",
         [](TableDefs& d) {
             d.Keys = {{u"K", true, {u"Id"}}};
         },
         kTdbErrLevelFeature, nullptr},
        {"16 enum values at level 4", 4, emNone, u"",
         [](TableDefs& d) {
             // Growing the enum column to 16 value names is refused at level 4 as a level feature.
             static_cast<TTdbEnumColumnDef&>(d.Columns[11]).ValueNames.resize(16, u"v");
         },
         kTdbErrLevelFeature, nullptr},
        {"long enum value name", 3, emNone, u"",
         [](TableDefs& d) {
             // A value name of 21 characters is refused at level 3.
             static_cast<TTdbEnumColumnDef&>(d.Columns[11]).ValueNames[0] =
                 std::u16string(21, u'v');
         },
         kTdbErrInvalidIdentifier, nullptr},
        {"unknown id index column", 4, emNone, u"",
         [](TableDefs& d) {
             // The record-id index names a column that does not exist.
             static_cast<TTdbRecordIdColumnDef&>(d.Columns[0]).IndexSpec = u"Nobody";
         },
         kTdbErrInvalidIndexSpec, nullptr},
        {"formula too long at level 3", 3, emNone, u"",
         [](TableDefs& d) { d.Columns[15].CalculationSource = std::u16string(256, u'1'); },
         kTdbErrExpressionTooLong, nullptr},
        {"no capacity", 6, emNone, u"", [](TableDefs& d) { d.Capacity = 0; },
         kTdbErrInvalidParameter, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // Levels 1 and 7 are clamped to the nearest sample level, and level 7 to 6 for the file
        // name. Only Create sees the out-of-range level.
        TableDefs defs = SampleDefs(std::clamp<int16_t>(c.Level, 2, 6));
        if (c.Change) c.Change(defs);
        const std::u16string name = TableFileName(U(c.What), std::clamp<int16_t>(c.Level, 1, 6));
        EXPECT_EQ(Create(name, c.Level, defs, c.Method, c.Key), -c.Code)
            << S(FServices.LastErrorMsg());
        // Message is matched as a substring of the error text; nullptr skips that check.
        if (c.Message) {
            EXPECT_NE(S(FServices.LastErrorMsg()).find(c.Message), std::string::npos)
                << S(FServices.LastErrorMsg());
        }
        // A refused Create leaves no file behind.
        EXPECT_FALSE(FFs.FileExists(name));
    }
}

TEST_F(TableFileTest, NewFileDoesNotReplaceAnExistingFile) {
    SetBytes(u"Existing.tdbt", "keep me");
    TableDefs defs = SampleDefs(6);
    // The existing file is refused as it stands, and its bytes are checked unchanged below.
    EXPECT_EQ(Create(u"Existing.tdbt", 6, defs), -kTdbErrFileExists);
    EXPECT_EQ(S(FServices.LastErrorMsg()), "File or directory \"Existing.tdbt\" already exists");
    EXPECT_EQ(Bytes(u"Existing.tdbt"), "keep me");
}
