/*
 * Checks how ETdbEngine builds its text from a per-code template and the given arguments, and how
 * it falls back to the bare template when the arguments do not fit. Also checks that the silent
 * code and CreateMsg keep their text unformatted, and that ETdbCompilerError carries a source
 * position while still being caught as an ETdbEngine. The raise helpers pass non-negative results
 * through and throw on negative ones, using the negated value as the code.
 */
#include "engine/core/TdbError.h"

#include <gtest/gtest.h>

TEST(ETdbEngine, MessageFromTemplate) {
    ETdbEngine withArgs(88, TTdbMsgArgs{u"Deu_Hun"});
    EXPECT_EQ(withArgs.Code(), 88);
    EXPECT_EQ(withArgs.Message(), u"Table \"Deu_Hun\" not found");
    EXPECT_STREQ(withArgs.what(), "Table \"Deu_Hun\" not found");

    EXPECT_EQ(ETdbEngine(1, u"Deu_Hun.tdbt").Message(), u"Cannot open file \"Deu_Hun.tdbt\"");
    // Template 190 has no placeholder, so the one empty argument is ignored rather than treated as
    // a mismatch.
    EXPECT_EQ(ETdbEngine(190, u"").Message(), u"Ungültige Relationstabelle");
}

TEST(ETdbEngine, ArgumentsThatDoNotFitGiveTheBareTemplate) {
    // Template 56 needs two strings and gets one; template 189 needs three numbers and gets a
    // string. Both give the template with its placeholders left in.
    EXPECT_EQ(ETdbEngine(56, u"THEN").Message(), u"\"%s\" expected but \"%s\" found");
    EXPECT_EQ(ETdbEngine(189, u"x").Message(),
              u"String type has a length of %d, which is outside the allowed range of %d to %d");
}

TEST(ETdbEngine, SilentCodeAndMessageAsIs) {
    ETdbEngine silent(kTdbSilentErrorCode, TTdbMsgArgs{});
    EXPECT_EQ(silent.Code(), 9999);
    EXPECT_NE(silent.Message().find(u"can safely be ignored"), std::u16string::npos);

    // CreateMsg takes the text as the finished message, so "%s" is never expanded.
    ETdbEngine asIs = ETdbEngine::CreateMsg(7, u"Unknown identifier \"x\" %s");
    EXPECT_EQ(asIs.Code(), 7);
    EXPECT_EQ(asIs.Message(), u"Unknown identifier \"x\" %s");
}

TEST(ETdbCompilerError, CarriesPositionAndIsAnEngineError) {
    try {
        throw ETdbCompilerError(50, u"Main", u"DEU = Haus", 3, 7, {u"Haus"});
    } catch (const ETdbEngine& e) {
        // A reference dynamic_cast throws if the object is not an ETdbCompilerError, so this fails
        // the test if the position-carrying type was lost on the way.
        auto& compilerError = dynamic_cast<const ETdbCompilerError&>(e);
        EXPECT_EQ(compilerError.Code(), 50);
        EXPECT_EQ(compilerError.Message(), u"Unknown identifier \"Haus\"");
        EXPECT_EQ(compilerError.ErrorUnitName(), u"Main");
        EXPECT_EQ(compilerError.ErrorLine(), u"DEU = Haus");
        EXPECT_EQ(compilerError.ErrorLineNo(), 3);
        EXPECT_EQ(compilerError.ErrorCharNo(), 7);
    }
}

TEST(RaiseHelpers, PassSuccessAndRaiseFailure) {
    for (int32_t success : {0, 1, 255, 40000, 70000})
        EXPECT_EQ(RaiseOnNegative(success), success);
    EXPECT_EQ(RaiseSilentlyOnNegative(40000), 40000);

    try {
        RaiseOnNegative(-1, {u"Deu_Hun.tdbt"});
        FAIL();
    } catch (const ETdbEngine& e) {
        EXPECT_EQ(e.Code(), 1);
        EXPECT_EQ(e.Message(), u"Cannot open file \"Deu_Hun.tdbt\"");
    }
    try {
        // The silent helper throws with kTdbSilentErrorCode instead of 94.
        RaiseSilentlyOnNegative(-94);
        FAIL();
    } catch (const ETdbEngine& e) {
        EXPECT_EQ(e.Code(), kTdbSilentErrorCode);
    }
    try {
        RaiseEngineError(103, u"Deu_Hun");
        FAIL();
    } catch (const ETdbEngine& e) {
        EXPECT_EQ(e.Code(), 103);
        EXPECT_EQ(e.Message(), u"Table \"Deu_Hun\" is still in use by this or another application");
    }
}
