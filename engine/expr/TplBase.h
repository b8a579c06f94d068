// The program language's scanner and its errors.
//
// The scanner reads one token at a time (ReadNextToken); SaveState and
// RestoreState keep a stack of positions for trying a form and going back.
// Errors are ETdbCompilerError descendants that name the unit, the line, its
// number and the character position. A scanner is used by one thread.
#pragma once

#include "engine/core/TdbError.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The token kinds of expressions; the statement and report tokens of the
// language are not built.
enum TTplTokenType : uint8_t {
    tptNone, tptEndOfInput, tptNewLine, tptIdentifier, tptNumber, tptString,
    // keywords
    tptAnd, tptBoolean, tptDate, tptDateTime, tptElse, tptElseIf, tptEnd, tptEndProc, tptExcept,
    tptFalse, tptFinally, tptFor, tptIf, tptInteger, tptNext, tptNot, tptOr, tptProcedure,
    tptRecord, tptReal, tptRepeat, tptSelect, tptStringType, tptTime, tptTo, tptThen, tptTrue,
    tptTry, tptUntil, tptUpdate, tptVar, tptVarDef, tptRJust, tptCJust, tptLJust, tptWhile,
    // symbols
    tptLeftParenthesis, tptRightParenthesis, tptLeftBracket, tptRightBracket, tptDot, tptComma,
    tptSemicolon, tptColon, tptAssign, tptPlus, tptMinus, tptAsterisk, tptSlash, tptEqual,
    tptNotEqual, tptLess, tptLessOrEqual, tptGreater, tptGreaterOrEqual,
};

constexpr int kTplMaxIdentifierLength = 40;
constexpr int kTplMaxNesting = 200;

class ETplSyntaxError : public ETdbCompilerError {
public:
    using ETdbCompilerError::ETdbCompilerError;
};
class ETplUnexpectedToken : public ETplSyntaxError {
public:
    using ETplSyntaxError::ETplSyntaxError;
};
class ETplMemberExpected : public ETplSyntaxError {
public:
    using ETplSyntaxError::ETplSyntaxError;
};

// The written form of a token kind in messages: "End of input",
// "Identifier", "Number", "String", a keyword or a symbol.
std::u16string TplTokenText(TTplTokenType type);

class TTPlScanner {
public:
    void Initialize(std::u16string sourceCode, std::u16string unitName);
    void ReadNextToken(bool lineBreakIsToken = false);
    // Requires a token of that kind and reads the next one.
    void SkipToken(TTplTokenType type);
    // Raises the unexpected-token error unless the token is of that kind.
    void CheckTokenType(TTplTokenType type) const;
    void SaveState();
    void RestoreState();
    void ClearState();
    static bool IsValidIdentifier(std::u16string_view text);

    TTplTokenType TokenType() const { return FTokenType; }
    const std::u16string& TokenText() const { return FTokenText; }
    size_t TokenPos() const { return FTokenPos; }

    // Errors at the current token: the message of code with args.
    [[noreturn]] void Fail(int16_t code, const TTdbMsgArgs& args) const;
    [[noreturn]] void Unexpected(std::u16string expected) const;

private:
    struct TState {
        size_t Pos;
        int32_t LineNo;
        size_t LineStart;
        TTplTokenType TokenType;
        std::u16string TokenText;
        size_t TokenPos;
    };
    char16_t CharAt(size_t index) const;
    [[noreturn]] void FailAt(size_t index, int16_t code, const TTdbMsgArgs& args) const;

    std::u16string FSource;
    std::u16string FUnitName;
    size_t FPos = 0;          // index of the next character
    int32_t FLineNo = 1;
    size_t FLineStart = 0;
    TTplTokenType FTokenType = tptNone;
    std::u16string FTokenText;
    size_t FTokenPos = 0;
    std::vector<TState> FStates;
};
