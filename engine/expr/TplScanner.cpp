// The program language's scanner.
#include "engine/expr/TplBase.h"

#include <algorithm>
#include <array>

namespace {

// Keyword texts match case-insensitively in ASCII. "elseif" and "elsif" both give tptElseIf.
struct TKeyword {
    std::u16string_view Text;
    TTplTokenType Type;
};

// TplTokenText names a keyword type by its first entry here, so tptElseIf prints as "elseif".
constexpr std::array<TKeyword, 37> kKeywords = {{
    {u"and", tptAnd}, {u"boolean", tptBoolean}, {u"date", tptDate}, {u"datetime", tptDateTime},
    {u"else", tptElse}, {u"elseif", tptElseIf}, {u"elsif", tptElseIf}, {u"end", tptEnd},
    {u"endproc", tptEndProc}, {u"except", tptExcept}, {u"false", tptFalse},
    {u"finally", tptFinally}, {u"for", tptFor}, {u"if", tptIf}, {u"integer", tptInteger},
    {u"next", tptNext}, {u"not", tptNot}, {u"or", tptOr}, {u"procedure", tptProcedure},
    {u"record", tptRecord}, {u"real", tptReal}, {u"repeat", tptRepeat}, {u"select", tptSelect},
    {u"string", tptStringType}, {u"time", tptTime}, {u"to", tptTo}, {u"then", tptThen},
    {u"true", tptTrue}, {u"try", tptTry}, {u"until", tptUntil}, {u"update", tptUpdate},
    {u"var", tptVar}, {u"vardef", tptVarDef}, {u"RJust", tptRJust}, {u"CJust", tptCJust},
    {u"LJust", tptLJust}, {u"while", tptWhile},
}};

// Folds only A..Z, so keywords match in any ASCII case while umlauts compare as they are.
char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? c + 32 : c; }

bool SameKeyword(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return AsciiLower(x) == AsciiLower(y); });
}

// ASCII letters and the six German umlauts may start a name. ß, digits, "-" and "_" may only
// continue one.
bool IsLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'Ä' || c == u'Ö' ||
           c == u'Ü' || c == u'ä' || c == u'ö' || c == u'ü';
}
// Because "-" continues a name, "x-1" scans as one identifier. A subtraction needs a space before
// the minus.
bool ContinuesName(char16_t c) {
    return IsLetter(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' || c == u'ß';
}

}  // namespace

// Fixed symbols have their own text and keyword types are looked up in kKeywords. Anything else
// prints as "?".
std::u16string TplTokenText(TTplTokenType type) {
    switch (type) {
    case tptEndOfInput: return u"End of input";
    case tptIdentifier: return u"Identifier";
    case tptNumber: return u"Number";
    case tptString: return u"String";
    case tptNewLine: return u"Line break";
    case tptLeftParenthesis: return u"(";
    case tptRightParenthesis: return u")";
    case tptLeftBracket: return u"[";
    case tptRightBracket: return u"]";
    case tptDot: return u".";
    case tptComma: return u",";
    case tptSemicolon: return u";";
    case tptColon: return u":";
    case tptAssign: return u":=";
    case tptPlus: return u"+";
    case tptMinus: return u"-";
    case tptAsterisk: return u"*";
    case tptSlash: return u"/";
    case tptEqual: return u"=";
    case tptNotEqual: return u"<>";
    case tptLess: return u"<";
    case tptLessOrEqual: return u"<=";
    case tptGreater: return u">";
    case tptGreaterOrEqual: return u">=";
    default: break;
    }
    for (const TKeyword& keyword : kKeywords)
        if (keyword.Type == type) return std::u16string(keyword.Text);
    return u"?";
}

// Accepts the shape the scanner takes for a plain name: a letter first, then name characters, at
// most kTplMaxIdentifierLength units. An empty text is invalid.
bool TTPlScanner::IsValidIdentifier(std::u16string_view text) {
    if (text.empty() || text.size() > kTplMaxIdentifierLength || !IsLetter(text[0])) return false;
    return std::all_of(text.begin(), text.end(), ContinuesName);
}

// Resets the position, line count and saved states. No token is read until ReadNextToken.
void TTPlScanner::Initialize(std::u16string sourceCode, std::u16string unitName) {
    FSource = std::move(sourceCode);
    FUnitName = std::move(unitName);
    FPos = 0;
    FLineNo = 1;
    FLineStart = 0;
    FTokenType = tptNone;
    FTokenText.clear();
    FTokenPos = 0;
    FStates.clear();
}

char16_t TTPlScanner::CharAt(size_t index) const { return index < FSource.size() ? FSource[index] : u'\0'; }

void TTPlScanner::FailAt(size_t index, int16_t code, const TTdbMsgArgs& args) const {
    // The line that holds index, its number and the character position in it.
    int32_t lineNo = 1;
    size_t lineStart = 0;
    for (size_t i = 0; i < index && i < FSource.size(); ++i) {
        if (FSource[i] == u'\n' || (FSource[i] == u'\r' && CharAt(i + 1) != u'\n')) {
            ++lineNo;
            lineStart = i + 1;
        }
    }
    size_t lineEnd = lineStart;
    while (lineEnd < FSource.size() && FSource[lineEnd] != u'\n' && FSource[lineEnd] != u'\r') ++lineEnd;
    const std::u16string line = FSource.substr(lineStart, lineEnd - lineStart);
    const auto charNo = static_cast<int32_t>(std::min(index, FSource.size()) - lineStart + 1);
    // Code 56 becomes ETplUnexpectedToken and every other code ETplSyntaxError. FailAt never
    // returns, so Fail, Unexpected and CheckTokenType end the parse on error.
    if (code == 56) throw ETplUnexpectedToken(code, FUnitName, line, lineNo, charNo, args);
    throw ETplSyntaxError(code, FUnitName, line, lineNo, charNo, args);
}

void TTPlScanner::Fail(int16_t code, const TTdbMsgArgs& args) const { FailAt(FTokenPos, code, args); }

void TTPlScanner::Unexpected(std::u16string expected) const {
    // End of input and line breaks are named by their class in the message, and other tokens by
    // their text.
    const bool byClass = FTokenType == tptEndOfInput || FTokenType == tptNewLine;
    Fail(56, {std::move(expected), byClass ? TplTokenText(FTokenType) : FTokenText});
}

void TTPlScanner::CheckTokenType(TTplTokenType type) const {
    if (FTokenType != type) Unexpected(TplTokenText(type));
}

void TTPlScanner::SkipToken(TTplTokenType type) {
    CheckTokenType(type);
    ReadNextToken();
}

// Saved states form a stack. Each SaveState must be matched by exactly one RestoreState or
// ClearState, innermost first.
void TTPlScanner::SaveState() {
    FStates.push_back({FPos, FLineNo, FLineStart, FTokenType, FTokenText, FTokenPos});
}

void TTPlScanner::RestoreState() {
    TState& state = FStates.back();
    FPos = state.Pos;
    FLineNo = state.LineNo;
    FLineStart = state.LineStart;
    FTokenType = state.TokenType;
    FTokenText = std::move(state.TokenText);
    FTokenPos = state.TokenPos;
    FStates.pop_back();
}

// Keeps the current position and discards the saved one.
void TTPlScanner::ClearState() { FStates.pop_back(); }

// Skips blanks (any unit up to the space), line breaks and ".." comments, counting lines as it
// goes. A line break becomes tptNewLine only when lineBreakIsToken is set.
void TTPlScanner::ReadNextToken(bool lineBreakIsToken) {
    for (;;) {
        const char16_t c = CharAt(FPos);
        // CharAt gives 0 past the end, which would read as a blank, so the end is tested first.
        if (FPos >= FSource.size()) break;
        if (c == u'\r' || c == u'\n') {
            const size_t start = FPos;
            FPos += (c == u'\r' && CharAt(FPos + 1) == u'\n') ? 2 : 1;
            ++FLineNo;
            FLineStart = FPos;
            if (lineBreakIsToken) {
                FTokenType = tptNewLine;
                FTokenText = FSource.substr(start, FPos - start);
                FTokenPos = start;
                return;
            }
        } else if (c <= u' ') {
            ++FPos;
        } else if (c == u'.' && CharAt(FPos + 1) == u'.') {
            while (FPos < FSource.size() && CharAt(FPos) != u'\r' && CharAt(FPos) != u'\n') ++FPos;
        } else {
            break;
        }
    }
    FTokenPos = FPos;
    if (FPos >= FSource.size()) {
        FTokenType = tptEndOfInput;
        FTokenText = TplTokenText(tptEndOfInput);
        return;
    }
    const size_t start = FPos;
    const char16_t c = CharAt(FPos);
    auto symbol = [&](TTplTokenType type, size_t length) {
        FTokenType = type;
        FTokenText = FSource.substr(start, length);
        FPos = start + length;
    };
    auto name = [&](size_t from) {
        size_t end = from;
        while (end < FSource.size() && ContinuesName(CharAt(end))) ++end;
        FPos = end;
        return FSource.substr(from, end - from);
    };
    if (IsLetter(c)) {
        FTokenText = name(start);
        FTokenType = tptIdentifier;
        // Keywords are matched against the whole name, so "ifx" stays an identifier. The length
        // limit (code 25) applies only to names that are not keywords.
        for (const TKeyword& keyword : kKeywords)
            if (SameKeyword(keyword.Text, FTokenText)) FTokenType = keyword.Type;
        if (FTokenType == tptIdentifier && FTokenText.size() > kTplMaxIdentifierLength)
            FailAt(start, 25, {FTokenText});
        return;
    }
    // A "$" before a letter makes the rest a plain identifier, so "$if" names a column called if.
    // No length limit is checked on this path.
    if (c == u'$' && IsLetter(CharAt(start + 1))) {
        FTokenText = name(start + 1);
        FTokenType = tptIdentifier;
        return;
    }
    // Any text up to the next "}" becomes an identifier, so "{Due Date}" gives Due Date. A missing
    // "}" fails with code 56.
    if (c == u'{') {
        const size_t end = FSource.find(u'}', start + 1);
        if (end == std::u16string::npos) FailAt(start, 56, {u"}", TplTokenText(tptEndOfInput)});
        FTokenText = FSource.substr(start + 1, end - start - 1);
        FTokenType = tptIdentifier;
        FPos = end + 1;
        return;
    }
    // Digits, dots and colons form one number token, such as "1.2.2020" or "12:30", and the
    // compiler decides its kind. A leading dot does not start a number.
    if (c >= u'0' && c <= u'9') {
        size_t end = start;
        while (end < FSource.size() &&
               ((CharAt(end) >= u'0' && CharAt(end) <= u'9') || CharAt(end) == u'.' || CharAt(end) == u':'))
            ++end;
        return symbol(tptNumber, end - start);
    }
    if (c == u'"' || c == u'\'') {
        // A string ends at the next quote of the same kind and has no escapes, so 'it"s' is one
        // string. The quotes are not part of its text.
        const size_t end = FSource.find(c, start + 1);
        if (end == std::u16string::npos)
            FailAt(start, 52, {u"Unterminated string"});  // "Unknown error: Unterminated string"
        FTokenType = tptString;
        FTokenText = FSource.substr(start + 1, end - start - 1);
        FPos = end + 1;
        return;
    }
    const char16_t next = CharAt(start + 1);
    switch (c) {
    case u'(': return symbol(tptLeftParenthesis, 1);
    case u')': return symbol(tptRightParenthesis, 1);
    case u'[': return symbol(tptLeftBracket, 1);
    case u']': return symbol(tptRightBracket, 1);
    case u'.': return symbol(tptDot, 1);
    case u',': return symbol(tptComma, 1);
    case u';': return symbol(tptSemicolon, 1);
    case u':': return next == u'=' ? symbol(tptAssign, 2) : symbol(tptColon, 1);
    case u'+': return symbol(tptPlus, 1);
    case u'-': return symbol(tptMinus, 1);
    case u'*': return symbol(tptAsterisk, 1);
    case u'/': return symbol(tptSlash, 1);
    case u'=': return symbol(tptEqual, 1);
    // Both "#" and "<>" scan as not equal.
    case u'#': return symbol(tptNotEqual, 1);
    case u'<':
        if (next == u'=') return symbol(tptLessOrEqual, 2);
        if (next == u'>') return symbol(tptNotEqual, 2);
        return symbol(tptLess, 1);
    case u'>': return next == u'=' ? symbol(tptGreaterOrEqual, 2) : symbol(tptGreater, 1);
    default: break;
    }
    // Any other character fails with code 45 and that character as the argument.
    FailAt(start, 45, {std::u16string(1, c)});
}
