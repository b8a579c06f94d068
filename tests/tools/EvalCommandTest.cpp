/*
 * Runs lexorda-admin eval as a process on a set of expressions and compares its exit code, stdout
 * and stderr to fixed text. A value prints with its type in parentheses, and a condition prints
 * TRUE, FALSE or UNKNOWN. An error prints its number and message; a syntax error adds the row and
 * column, the source line and a caret under that column. The cases are run once as given and once
 * with --tpl.
 */
#include <gtest/gtest.h>

#include "AdminProcess.h"

TEST(EvalCommand, PrintsValueAndTypeOrTruthOrPositionedError) {
    struct Case {
        std::string Expression;
        int Exit;
        std::string Out;
        std::string Err;
    } cases[] = {
        {"1 + 2 * 3", 0, "7 (BigInt)\n", ""},
        {"12 / 4 / 3", 0, "1 (DOUBLE)\n", ""},
        {"SUBSTRING('Lexorda' FROM 3 FOR 3)", 0, "xor (VARCHAR(10))\n", ""},
        {"NULL + 1", 0, "NULL (BigInt)\n", ""},
        {"'ház' LIKE 'HÁZ%'", 0, "TRUE\n", ""},
        {"1 = 2 OR 'a' = 'b'", 0, "FALSE\n", ""},
        {"1 = 1 AND NULL = 1", 0, "UNKNOWN\n", ""},
        {"(1 + 2) * 2 = 6", 0, "TRUE\n", ""},
        {"DEU >= 'k'", 1, "", "error 50: Unknown identifier \"DEU\"\n"},
        {"1 / 0", 1, "", "error 178: Division by zero\n"},
        {"1 = 1\nAND 2 = &", 1, "",
         "error 45 at row 2, column 9: The character \"&\" is not allowed here\n  AND 2 = &\n          ^\n"},
    };
    // The expression is added to each failure message so the failing case is named.
    for (const auto& c : cases) {
        const TAdminResult result = RunAdmin({"eval", c.Expression});
        EXPECT_EQ(result.ExitCode, c.Exit) << c.Expression;
        EXPECT_EQ(result.Out, c.Out) << c.Expression;
        EXPECT_EQ(result.Err, c.Err) << c.Expression;
    }
    // A missing expression or the unknown option --sql gives exit 2, the code for a bad command
    // line.
    EXPECT_EQ(RunAdmin({"eval"}).ExitCode, 2);
    EXPECT_EQ(RunAdmin({"eval", "1", "--sql"}).ExitCode, 2);
}

TEST(EvalCommand, ProgramLanguageWithTpl) {
    struct Case {
        std::string Expression;
        int Exit;
        std::string Out;
        std::string Err;
    } cases[] = {
        {"1 + 2 * 3", 0, "7 (BigInt)\n", ""},
        {"1 < 2 and not 3 = 4", 0, "TRUE\n", ""},
        {"'a' = 'b' or 2 # 2", 0, "FALSE\n", ""},
        {"1 =", 1, "", "error 56 at row 1, column 4: \"Identifier\" expected but \"End of input\" found\n  1 =\n     ^\n"},
    };
    for (const auto& c : cases) {
        // --tpl parses the same text in the other language, where lowercase "and", "or" and "not"
        // are accepted.
        const TAdminResult result = RunAdmin({"eval", c.Expression, "--tpl"});
        EXPECT_EQ(result.ExitCode, c.Exit) << c.Expression;
        EXPECT_EQ(result.Out, c.Out) << c.Expression;
        EXPECT_EQ(result.Err, c.Err) << c.Expression;
    }
}
