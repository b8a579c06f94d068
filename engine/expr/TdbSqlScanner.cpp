// The SQL scanner: tokens, keywords, quoted names, parameters, comments and
// the errors with their positions.
#include "engine/expr/TdbSqlParser.h"

#include "engine/expr/TdbDataText.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// One keyword table row holds the upper-case text and the token it scans as. Several texts may
// share one type, as ASC and ASCENDING do.
struct TKeyword {
    std::u16string_view Text;
    TSqlTokenType Type;
};

// Sorted by text for the binary search.
constexpr std::array<TKeyword, 92> kKeywords = {{
    {u"ACTION", sqltAction}, {u"ADD", sqltAdd}, {u"ALL", sqltAll}, {u"ALTER", sqltAlter},
    {u"AND", sqltAnd}, {u"ANY", sqltAny}, {u"AS", sqltAs}, {u"ASC", sqltAsc},
    {u"ASCENDING", sqltAsc}, {u"AT", sqltAt}, {u"BETWEEN", sqltBetween}, {u"BOTH", sqltBoth},
    {u"BY", sqltBy}, {u"CASCADE", sqltCascade}, {u"CASE", sqltCase}, {u"CHECK", sqltCheck},
    {u"COLLATE", sqltCollate}, {u"COLUMN", sqltColumn}, {u"CONSTRAINT", sqltConstraint},
    {u"CONTAINING", sqltContaining}, {u"CONTAINS", sqltContains},
    {u"CORRESPONDING", sqltCorresponding}, {u"CREATE", sqltCreate}, {u"CROSS", sqltCross},
    {u"DAT", sqltDat}, {u"DEFAULT", sqltDefault}, {u"DELETE", sqltDelete}, {u"DESC", sqltDesc},
    {u"DESCENDING", sqltDesc}, {u"DICTIONARY", sqltDictionary}, {u"DISTINCT", sqltDistinct},
    {u"DIV", sqltDiv}, {u"DROP", sqltDrop}, {u"ELSE", sqltElse},
    {u"ENCRYPTION", sqltEncryption}, {u"END", sqltEnd}, {u"ESCAPE", sqltEscape},
    {u"EXCEPT", sqltExcept}, {u"EXISTS", sqltExists}, {u"FALSE", sqltFalse}, {u"FOR", sqltFor},
    {u"FOREIGN", sqltForeign}, {u"FROM", sqltFrom}, {u"FULL", sqltFull},
    {u"FULLTEXTINDEX", sqltFulltextIndex}, {u"GROUP", sqltGroup}, {u"HAS", sqltHas},
    {u"HAVING", sqltHaving}, {u"IN", sqltIn}, {u"INDEX", sqltIndex}, {u"INNER", sqltInner},
    {u"INSERT", sqltInsert}, {u"INTERSECT", sqltIntersect}, {u"INTO", sqltInto},
    {u"IS", sqltIs}, {u"JOIN", sqltJoin}, {u"KEY", sqltKey}, {u"LEADING", sqltLeading},
    {u"LEFT", sqltLeft}, {u"LEVEL", sqltLevel}, {u"LIKE", sqltLike}, {u"MOD", sqltMod},
    {u"MODIFY", sqltModify}, {u"NO", sqltNo}, {u"NOT", sqltNot}, {u"NULL", sqltNull},
    // NUMERIC scans as NULL; no condition construct uses it.
    {u"NUMERIC", sqltNull}, {u"ON", sqltOn}, {u"OR", sqltOr}, {u"ORDER", sqltOrder},
    {u"OUTER", sqltOuter}, {u"PASSWORD", sqltPassword}, {u"PRECISION", sqltPrecision},
    {u"PRIMARY", sqltPrimary}, {u"REFERENCES", sqltReferences}, {u"RENAME", sqltRename},
    {u"RIGHT", sqltRight}, {u"SELECT", sqltSelect}, {u"SET", sqltSet}, {u"SOME", sqltSome},
    {u"TABLE", sqltTable}, {u"THEN", sqltThen}, {u"TO", sqltTo}, {u"TOP", sqltTop},
    {u"TRAILING", sqltTrailing}, {u"TRUE", sqltTrue}, {u"UNION", sqltUnion},
    {u"UNIQUE", sqltUnique}, {u"UPDATE", sqltUpdate}, {u"VALUES", sqltValues},
    {u"WHEN", sqltWhen}, {u"WHERE", sqltWhere},
}};

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// Only these six letters outside ASCII may start an identifier. AsciiUpper leaves them unchanged,
// which matters nowhere because no keyword contains them.
bool IsUmlaut(char16_t c) {
    return c == u'Ä' || c == u'Ö' || c == u'Ü' || c == u'ä' || c == u'ö' || c == u'ü';
}
bool StartsIdentifier(char16_t c) { return IsAsciiLetter(c) || IsUmlaut(c); }
// Digits, hyphen, underscore and ß may follow the first letter but cannot start a name. Because a
// hyphen continues a name, a-b scans as one identifier, not as a subtraction.
bool ContinuesIdentifier(char16_t c) {
    return StartsIdentifier(c) || c == u'ß' || IsDigit(c) || c == u'-' || c == u'_';
}
char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? c - 32 : c; }

}  // namespace

std::optional<TSqlTokenType> FindSqlKeyword(std::u16string_view identifier) {
    // The longest keyword texts, CORRESPONDING and FULLTEXTINDEX, have thirteen characters, so
    // anything longer is an identifier and is never copied.
    if (identifier.size() > 13) return std::nullopt;
    std::u16string upper(identifier);
    for (char16_t& c : upper) c = AsciiUpper(c);
    // The binary search depends on kKeywords staying sorted by plain code-unit order of the
    // upper-case texts. A row out of place can hide its neighbours from lower_bound.
    const auto it = std::lower_bound(kKeywords.begin(), kKeywords.end(), upper,
                                     [](const TKeyword& k, const std::u16string& t) { return k.Text < t; });
    // lower_bound returns the first text not less than the name, so equality must still be
    // checked. For CONTAIN it lands on CONTAINING and the check fails.
    if (it == kKeywords.end() || it->Text != upper) return std::nullopt;
    return it->Type;
}

// Symbols and placeholders come from the switch. A keyword type falls through to the first table
// row with that type, so sqltDesc prints as DESC and sqltNull as NULL, never NUMERIC. sqltMod is
// caught by the switch and prints as %.
std::u16string SqlTokenText(TSqlTokenType type) {
    switch (type) {
    case sqltDataType: return u"<data type>";
    case sqltEndOfStatement: return u"<end of statement>";
    case sqltIdentifier: return u"<identifier>";
    case sqltReference: return u"<name of table, index, column etc.>";
    case sqltString: return u"<string>";
    case sqltNumber: return u"<number>";
    case sqltLeftParenthesis: return u"(";
    case sqltRightParenthesis: return u")";
    case sqltComma: return u",";
    case sqltSemicolon: return u";";
    case sqltAsterisk: return u"*";
    case sqltDot: return u".";
    case sqltEqual: return u"=";
    case sqltNotEqual: return u"!=";
    case sqltPlus: return u"+";
    case sqltMinus: return u"-";
    case sqltDivisor: return u"/";
    case sqltMod: return u"%";
    case sqltExclamationMark: return u"!";
    case sqltGreater: return u">";
    case sqltEqualOrGreater: return u">=";
    case sqltLess: return u"<";
    case sqltEqualOrLess: return u"<=";
    case sqltPipe: return u"|";
    case sqltParameter: return u":";
    default: break;
    }
    for (const TKeyword& keyword : kKeywords)
        if (keyword.Type == type) return std::u16string(keyword.Text);
    return u"?";
}

// A pos of 0 is treated as the first character. A pos past the end, such as the end-of-statement
// position size + 1, is treated as the end of the text.
void RaiseSqlError(std::u16string_view text, size_t pos, int16_t code, const TTdbMsgArgs& args) {
    // pos is 1-based; the row counts line feeds before it, the column the
    // characters after the last of them.
    const size_t index = std::min(pos == 0 ? 0 : pos - 1, text.size());
    // Worked example: in a\nbc d the d has pos 6, index 5. The line feed at index 1 gives row 2
    // and lineStart 2, the line is bc d, and the column is 5 - 2 + 1 = 4.
    int32_t row = 1;
    size_t lineStart = 0;
    for (size_t i = 0; i < index; ++i)
        if (text[i] == u'\n') {
            ++row;
            lineStart = i + 1;
        }
    size_t lineEnd = text.find(u'\n', index);
    if (lineEnd == std::u16string_view::npos) lineEnd = text.size();
    std::u16string line(text.substr(lineStart, lineEnd - lineStart));
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    const auto column = static_cast<int32_t>(index - lineStart + 1);
    // Only code 56 raises the derived ETdbSqlUnexpectedToken; every other code raises the base
    // ESqlParser.
    if (code == kTdbErrUnexpectedToken)
        throw ETdbSqlUnexpectedToken(code, std::move(line), row, column, args);
    throw ESqlParser(code, std::move(line), row, column, args);
}

// Returning 0 past either end lets the scanner read ahead, as in CharAt(pos + 1), without its own
// bounds checks.
char16_t TSqlParser::CharAt(size_t pos) const {
    return pos >= 1 && pos <= FStatementText.size() ? FStatementText[pos - 1] : u'\0';
}

void TSqlParser::FailAt(size_t pos, int16_t code, const TTdbMsgArgs& args) const {
    RaiseSqlError(FStatementText, pos, code, args);
}

void TSqlParser::Fail(int16_t code, const TTdbMsgArgs& args) const {
    FailAt(FLastTokenPos, code, args);
}

void TSqlParser::Unexpected(std::u16string expected) const {
    Fail(kTdbErrUnexpectedToken, {std::move(expected), FLastTokenString});
}

void TSqlParser::Expect(TSqlTokenType type) {
    if (FLastTokenType != type) Unexpected(SqlTokenText(type));
    ReadToken();
}

bool TSqlParser::Accept(TSqlTokenType type) {
    if (FLastTokenType != type) return false;
    ReadToken();
    return true;
}

// The state holds the scanner position and the whole lookahead token. FParameterCount, FNesting
// and FFailedConditions are not part of it.
TSqlParser::TState TSqlParser::SaveState() const {
    return {FStatementPos, FLastTokenType, FLastTokenString, FLastTokenPos};
}

void TSqlParser::RestoreState(TState state) {
    FStatementPos = state.StatementPos;
    FLastTokenType = state.TokenType;
    FLastTokenString = std::move(state.TokenString);
    FLastTokenPos = state.TokenPos;
}

// Resetting FParameterCount makes ODBC ? parameters count from Param1 again; FFailedConditions is
// left unchanged.
void TSqlParser::InitParsing() {
    FStatementPos = 1;
    FParameterCount = 0;
    FNesting = 0;
    ReadToken();
}

// The loop runs because blanks and comments can alternate. Two adjacent minus signs at a token
// start always open a comment, so 5--3 reads as 5.
void TSqlParser::SkipBlanksAndComments() {
    const size_t size = FStatementText.size();
    while (FStatementPos <= size) {
        const char16_t c = CharAt(FStatementPos);
        const char16_t next = CharAt(FStatementPos + 1);
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
            ++FStatementPos;
        } else if ((c == u'-' && next == u'-') || (c == u'/' && next == u'/')) {
            while (FStatementPos <= size && CharAt(FStatementPos) != u'\n') ++FStatementPos;
        } else if (c == u'/' && next == u'*') {
            const size_t end = FStatementText.find(u"*/", FStatementPos + 1);
            FStatementPos = end == std::u16string::npos ? size + 1 : end + 3;
        } else {
            return;
        }
    }
}

void TSqlParser::ReadToken() {
    SkipBlanksAndComments();
    FLastTokenPos = FStatementPos;
    if (FStatementPos > FStatementText.size()) {
        FLastTokenType = sqltEndOfStatement;
        FLastTokenString = SqlTokenText(sqltEndOfStatement);
        return;
    }
    const size_t start = FStatementPos;
    const char16_t c = CharAt(start);
    const char16_t next = CharAt(start + 1);
    // start is 1-based, hence substr(start - 1, ...). The token text keeps the symbol as written,
    // so || keeps both bars.
    auto symbol = [&](TSqlTokenType type, size_t length) {
        FLastTokenType = type;
        FLastTokenString = FStatementText.substr(start - 1, length);
        FStatementPos = start + length;
    };
    if (StartsIdentifier(c)) {
        size_t end = start + 1;
        while (end <= FStatementText.size() && ContinuesIdentifier(CharAt(end))) ++end;
        FLastTokenString = FStatementText.substr(start - 1, end - start);
        FStatementPos = end;
        FLastTokenType = FindSqlKeyword(FLastTokenString).value_or(sqltIdentifier);
        return;
    }
    if (IsDigit(c)) return ScanNumber();
    switch (c) {
    // Single quotes delimit strings and double quotes delimit names, both doubling the closing
    // character to include it. Brackets delimit names with no escape, so a bracketed name cannot
    // contain ].
    case u'\'': return ScanQuoted(u'\'', true, sqltString);
    case u'"': return ScanQuoted(u'"', true, sqltReference);
    case u'[': return ScanQuoted(u']', false, sqltReference);
    // The reference text omits the dollar sign. For $ab at position 1, end is 4 and substr(1, 2)
    // gives ab; a lone $ gives an empty name.
    case u'$': {
        size_t end = start + 1;
        while (end <= FStatementText.size() && ContinuesIdentifier(CharAt(end))) ++end;
        FLastTokenType = sqltReference;
        FLastTokenString = FStatementText.substr(start, end - start - 1);
        FStatementPos = end;
        return;
    }
    case u':':
        // A colon names a parameter only outside ODBC mode and only before a name's first letter,
        // and the name omits the colon. Any other colon falls through to the bad-character error.
        if (!FIsOdbcCompatible && StartsIdentifier(next)) {
            size_t end = start + 2;
            while (end <= FStatementText.size() && ContinuesIdentifier(CharAt(end))) ++end;
            FLastTokenType = sqltParameter;
            FLastTokenString = FStatementText.substr(start, end - start - 1);
            FStatementPos = end;
            return;
        }
        break;
    case u'?':
        // In ODBC mode each ? becomes Param1, Param2 and so on in scan order. Outside ODBC mode a
        // ? is a bad character.
        if (FIsOdbcCompatible) {
            FLastTokenType = sqltParameter;
            FLastTokenString = u"Param" + IntegerText(++FParameterCount);
            FStatementPos = start + 1;
            return;
        }
        break;
    case u'=': return symbol(sqltEqual, 1);
    case u'<':
        if (next == u'=') return symbol(sqltEqualOrLess, 2);
        if (next == u'>') return symbol(sqltNotEqual, 2);
        return symbol(sqltLess, 1);
    case u'>':
        if (next == u'=') return symbol(sqltEqualOrGreater, 2);
        return symbol(sqltGreater, 1);
    case u'!':
        if (next == u'=') return symbol(sqltNotEqual, 2);
        return symbol(sqltExclamationMark, 1);
    case u'+': return symbol(sqltPlus, 1);
    case u'-': return symbol(sqltMinus, 1);
    case u'*': return symbol(sqltAsterisk, 1);
    case u'/': return symbol(sqltDivisor, 1);
    case u'%': return symbol(sqltMod, 1);
    case u'(': return symbol(sqltLeftParenthesis, 1);
    case u')': return symbol(sqltRightParenthesis, 1);
    case u',': return symbol(sqltComma, 1);
    case u';': return symbol(sqltSemicolon, 1);
    case u'.': return symbol(sqltDot, 1);
    case u'|':
        // String concatenation is addition.
        if (next == u'|') return symbol(sqltPlus, 2);
        return symbol(sqltPipe, 1);
    default: break;
    }
    // Every character not handled above fails with code 45 at its own position.
    FailAt(start, kTdbErrBadCharacter, {std::u16string(1, c)});
}

// Called with FStatementPos on the opening character. It builds the content without delimiters, so
// 'it''s' yields it's, and leaves FStatementPos just past the closing character.
void TSqlParser::ScanQuoted(char16_t close, bool doubling, TSqlTokenType type) {
    const size_t start = FStatementPos;
    std::u16string text;
    size_t pos = start + 1;
    for (;;) {
        // An unclosed quote is reported as code 56 at the opening character, expecting the closing
        // character and finding the end of statement.
        if (pos > FStatementText.size())
            FailAt(start, kTdbErrUnexpectedToken,
                   {std::u16string(1, close), SqlTokenText(sqltEndOfStatement)});
        const char16_t c = CharAt(pos);
        if (c == close) {
            if (doubling && CharAt(pos + 1) == close && pos + 1 <= FStatementText.size()) {
                text += close;
                pos += 2;
                continue;
            }
            break;
        }
        text += c;
        ++pos;
    }
    FLastTokenType = type;
    FLastTokenString = std::move(text);
    FStatementPos = pos + 1;
}

// Only the extent of the number is found here. Digits, underscores, dots, colons and, with local
// formats, the decimal separator are taken in any order, so 1..2 is one token.
void TSqlParser::ScanNumber() {
    const size_t start = FStatementPos;
    size_t pos = start;
    auto inNumber = [&](char16_t c) {
        return IsDigit(c) || c == u'_' || c == u'.' || c == u':' ||
               (FAllowLocalFormats && c == FDecimalSeparator);
    };
    while (pos <= FStatementText.size() && inNumber(CharAt(pos))) ++pos;
    // A trailing decimal comma belongs to the text (a list separator).
    if (CharAt(pos - 1) == u',' && pos - 1 > start) --pos;
    // An exponent is taken only when a digit follows the E and its optional sign. 2E+5 is one
    // token, while in 1e the e is left over and fails below.
    const char16_t e = CharAt(pos);
    if (e == u'E' || e == u'e') {
        size_t digits = pos + 1;
        if (CharAt(digits) == u'+' || CharAt(digits) == u'-') ++digits;
        if (IsDigit(CharAt(digits))) {
            pos = digits;
            while (IsDigit(CharAt(pos))) ++pos;
        }
    }
    // A name character right after the number fails with code 45 at that character. 12abc fails at
    // the a, and 5-3 without blanks fails at the minus.
    if (pos <= FStatementText.size() && ContinuesIdentifier(CharAt(pos)))
        FailAt(pos, kTdbErrBadCharacter, {std::u16string(1, CharAt(pos))});
    FLastTokenType = sqltNumber;
    FLastTokenString = FStatementText.substr(start - 1, pos - start);
    FStatementPos = pos;
}
