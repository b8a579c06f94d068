// The SQL scanner and the parser of search conditions and expressions.
//
// The parser reads one token ahead: after each step FLastTokenType and
// FLastTokenString hold the next unconsumed token and FLastTokenPos its
// 1-based position in FStatementText. Every error is an ESqlParser that
// carries the statement line holding the offending token, its row (1 plus
// the line feeds before it) and its column (1 plus the characters between the
// last line feed and it).
//
// The grammar nests only through parentheses, CASE and function arguments;
// more than kSqlMaxNesting levels are refused with code 60, so that no text
// can exhaust the stack. AND, OR, + - and * / DIV MOD chains are read in
// loops and computed from left to right.
//
// A parser is used by one thread at a time.
#pragma once

#include "engine/core/TdbError.h"
#include "engine/expr/TdbExpression.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

enum TSqlTokenType : uint8_t {
    sqltAction, sqltAdd, sqltAll, sqltAlter, sqltAnd, sqltAny, sqltAs, sqltAsc, sqltAsterisk,
    sqltAt, sqltBetween, sqltBoth, sqltBy, sqltCascade, sqltCase, sqltCheck, sqltCollate,
    sqltColumn, sqltComma, sqltConstraint, sqltContains, sqltContaining, sqltCorresponding,
    sqltCreate, sqltCross, sqltDat, sqltDataType, sqltDefault, sqltDelete, sqltDesc,
    sqltDictionary, sqltDistinct, sqltDiv, sqltDivisor, sqltDot, sqltDrop, sqltElse,
    sqltEncryption, sqltEnd, sqltEndOfStatement, sqltEqual, sqltEqualOrGreater, sqltEqualOrLess,
    sqltEscape, sqltExcept, sqltExclamationMark, sqltExists, sqltFalse, sqltFor, sqltForeign,
    sqltFrom, sqltFull, sqltFulltextIndex, sqltGroup, sqltGreater, sqltHas, sqltHaving,
    sqltIdentifier, sqltIn, sqltIndex, sqltInner, sqltInsert, sqltIntersect, sqltInto, sqltIs,
    sqltJoin, sqltKey, sqltLeading, sqltLeftParenthesis, sqltLeft, sqltLess, sqltLevel,
    sqltLike, sqltMinus, sqltMod, sqltModify, sqltNo, sqltNot, sqltNotEqual, sqltNull,
    sqltNumber, sqltOn, sqltOr, sqltOrder, sqltOuter, sqltParameter, sqltPassword, sqltPipe,
    sqltPlus, sqltPrecision, sqltPrimary, sqltReference, sqltReferences, sqltRename, sqltRight,
    sqltRightParenthesis, sqltSelect, sqltSemicolon, sqltSet, sqltSome, sqltString, sqltTable,
    sqltThen, sqltTo, sqltTop, sqltTrailing, sqltTrue, sqltUnion, sqltUnique, sqltUpdate,
    sqltValues, sqltWhen, sqltWhere,
};

constexpr int kSqlMaxNesting = 200;
constexpr int16_t kTdbErrSyntax = 25;
constexpr int16_t kTdbErrIncomplete = 41;
constexpr int16_t kTdbErrBadCharacter = 45;
constexpr int16_t kTdbErrUnexpectedToken = 56;
constexpr int16_t kTdbErrTooDeep = 60;

// The written form of a token type in messages: a keyword's text, a
// placeholder such as "<identifier>" or a symbol.
std::u16string SqlTokenText(TSqlTokenType type);
// The keyword token of an identifier (matched without regard to case).
std::optional<TSqlTokenType> FindSqlKeyword(std::u16string_view identifier);

class ESqlParser : public ETdbCompilerError {
public:
    ESqlParser(int16_t code, std::u16string line, int32_t row, int32_t column,
               const TTdbMsgArgs& args)
        : ETdbCompilerError(code, u"SQL command", std::move(line), row, column, args) {}
};

class ETdbSqlUnexpectedToken : public ESqlParser {
public:
    using ESqlParser::ESqlParser;
};

class TSqlParser {
public:
    std::u16string FStatementText;
    bool FAllowLocalFormats = false;
    bool FIsOdbcCompatible = false;
    // The user's decimal separator, read in numbers when local formats are
    // allowed.
    char16_t FDecimalSeparator = u'.';

    // Resets the position to the first character and reads the first token.
    void InitParsing();
    // One search condition from the start of the text; text after a
    // complete condition is not examined.
    std::unique_ptr<TTdbSearchCondition> ParseCondition();
    // One expression from the start of the text.
    std::unique_ptr<TTdbExpression> ParseExpression();
    // Requires the end of the text after ParseCondition or ParseExpression.
    void ParseEnd();

private:
    struct TState {
        size_t StatementPos;
        TSqlTokenType TokenType;
        std::u16string TokenString;
        size_t TokenPos;
    };
    TState SaveState() const;
    void RestoreState(TState state);

    // --- scanner (TdbSqlScanner.cpp) ---
    void ReadToken();
    void ScanNumber();
    void ScanQuoted(char16_t close, bool doubling, TSqlTokenType type);
    char16_t CharAt(size_t pos) const;  // 1-based; 0 beyond the end
    void SkipBlanksAndComments();
    [[noreturn]] void Fail(int16_t code, const TTdbMsgArgs& args) const;
    [[noreturn]] void FailAt(size_t pos, int16_t code, const TTdbMsgArgs& args) const;
    [[noreturn]] void Unexpected(std::u16string expected) const;
    void Expect(TSqlTokenType type);
    bool Accept(TSqlTokenType type);

    // --- grammar (TdbSqlParser.cpp) ---
    std::unique_ptr<TTdbSearchCondition> SearchCondition();
    std::unique_ptr<TTdbBooleanTerm> BooleanTerm();
    std::unique_ptr<TTdbBooleanFactor> BooleanFactor();
    std::unique_ptr<TTdbBooleanFactor> Predicate(bool isNot);
    std::unique_ptr<TTdbExpression> Expression();
    std::unique_ptr<TTdbTerm> Term();
    std::unique_ptr<TTdbFactor> Factor();
    std::unique_ptr<TTdbFactor> CaseExpression();
    std::unique_ptr<TTdbFactor> SimpleFactor();
    std::unique_ptr<TTdbFactor> StandardFunctionCall(const TSqlStdFunctionInfo& info);
    void ReadCastType(TSqlStdFunction& function);
    std::unique_ptr<TTdbFactor> DataFunctionCall(const TTdbDataFunc& func);
    std::unique_ptr<TTdbFactor> ColumnReference();
    std::unique_ptr<TTdbFactor> TypedLiteral(int16_t columnType);
    void EnterNesting();

    // --- literals (TdbSqlLiteral.cpp) ---
    std::unique_ptr<TTdbFactor> NumberLiteral();

    size_t FStatementPos = 1;
    TSqlTokenType FLastTokenType = sqltEndOfStatement;
    std::u16string FLastTokenString;
    size_t FLastTokenPos = 1;
    int FParameterCount = 0;
    int FNesting = 0;
    // Positions where a parenthesized condition was tried and failed.
    std::set<size_t> FFailedConditions;
};

// Raises an error of the parser's kind for a literal at a position in text.
[[noreturn]] void RaiseSqlError(std::u16string_view text, size_t pos, int16_t code,
                                const TTdbMsgArgs& args);
