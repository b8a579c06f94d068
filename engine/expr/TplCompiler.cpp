// The program language's condition and scalar grammar, compiled into token
// code. AND and OR chains and + - * / chains are read in loops, from left to
// right; nesting through parentheses is limited like the SQL parser's.
#include "engine/expr/TplCompiler.h"

#include "engine/expr/TdbDataText.h"
#include "engine/expr/TdbDataTypes.h"
#include "engine/expr/TdbDateTime.h"

#include <algorithm>
#include <cstring>

namespace {

// Maps a type code to the shared type object; the type of every literal comes from here.
const TTdbDataType* TplType(int16_t code) { return TTdbDataType::GetDerozUVDataType(code); }

// Maps a comparison token to its op code. Any other token gives nullopt, which NotExpression
// reports as a missing "=".
std::optional<TTplOpCode> ComparisonOf(TTplTokenType type) {
    switch (type) {
    case tptEqual: return topEq;
    case tptNotEqual: return topNe;
    case tptLess: return topLt;
    case tptLessOrEqual: return topLe;
    case tptGreater: return topGt;
    case tptGreaterOrEqual: return topGe;
    default: return std::nullopt;
    }
}

// Counts one level of parenthesis nesting while the object lives. FNesting drops back even when
// parsing throws out of that level.
class TNesting {
public:
    explicit TNesting(int& nesting) : FNesting(nesting) { ++FNesting; }
    ~TNesting() { --FNesting; }
    TNesting(const TNesting&) = delete;
    TNesting& operator=(const TNesting&) = delete;

private:
    int& FNesting;
};

// Overwrites the four placeholder bytes at "at" with target, least significant byte first. For
// example, target 300 (0x12C) becomes 2C 01 00 00.
void PatchTarget(std::string& code, size_t at, size_t target) {
    const auto value = static_cast<uint32_t>(target);
    for (int i = 0; i < 4; ++i) code[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

void TTplCompiler::EmitBytes(const void* bytes, size_t size) {
    FCode.append(static_cast<const char*>(bytes), size);
}

// Writes the op, then a 4-byte unit count, then two bytes per UTF-16 unit, so "ab" takes 1 + 4 + 4
// = 9 bytes.
void TTplCompiler::EmitText(TTplOpCode op, std::u16string_view text) {
    Emit(op);
    const auto count = static_cast<uint32_t>(text.size());
    EmitBytes(&count, 4);
    for (char16_t c : text) EmitBytes(&c, 2);
}

// Resets all per-compile state and reads the first token, so each parse method starts with the
// current token as its lookahead.
void TTplCompiler::Begin(std::u16string_view source) {
    FScanner.Initialize(std::u16string(source), u"");
    FCode.clear();
    FUsedRltns.reset();
    FNesting = 0;
    FFailedConditions.clear();
    FScanner.ReadNextToken();
}

// Runs right after a TNesting guard has raised the count, so the level after kTplMaxNesting fails
// with code 60.
void TTplCompiler::Enter() {
    if (FNesting > kTplMaxNesting) FScanner.Fail(60, {});
}

// Anything left after the condition fails as an unexpected token. usedRltns is OR-ed rather than
// replaced, so a caller can gather relations over several compiles.
std::string TTplCompiler::CompileBooleanExpression(int, std::u16string_view source, TTdbPrepareOptions,
                                                   TTdbRltnIdxSet& usedRltns) {
    Begin(source);
    OrExpression();
    FScanner.CheckTokenType(tptEndOfInput);
    usedRltns |= FUsedRltns;
    return FCode;
}

const TTdbDataType* TTplCompiler::CompileScalarExpression(int, std::u16string_view source,
                                                          std::string& tokens,
                                                          TTdbRltnIdxSet& usedRltns) {
    Begin(source);
    const TTdbDataType* type = Scalar();
    FScanner.CheckTokenType(tptEndOfInput);
    usedRltns |= FUsedRltns;
    tokens = FCode;
    return type;
}

// For a OR b OR c this emits a, JumpIfTrue, b, JumpIfTrue, c, with every jump patched to the end
// of the chain. The first true operand stays on the stack as the result, and the rest are skipped.
void TTplCompiler::OrExpression() {
    std::vector<size_t> jumps;
    AndExpression();
    while (FScanner.TokenType() == tptOr) {
        FScanner.ReadNextToken();
        Emit(topJumpIfTrue);
        jumps.push_back(FCode.size());
        EmitBytes("\0\0\0\0", 4);
        AndExpression();
    }
    for (size_t at : jumps) PatchTarget(FCode, at, FCode.size());
}

// Mirrors OrExpression with JumpIfFalse: the first false operand ends the chain and stays as its
// value.
void TTplCompiler::AndExpression() {
    std::vector<size_t> jumps;
    NotExpression();
    while (FScanner.TokenType() == tptAnd) {
        FScanner.ReadNextToken();
        Emit(topJumpIfFalse);
        jumps.push_back(FCode.size());
        EmitBytes("\0\0\0\0", 4);
        NotExpression();
    }
    for (size_t at : jumps) PatchTarget(FCode, at, FCode.size());
}

// Reads at most one NOT and emits it after its operand, which is either a parenthesized condition
// or a comparison of two scalars. A second NOT reaches Factor and fails there.
void TTplCompiler::NotExpression() {
    const bool isNot = FScanner.TokenType() == tptNot;
    if (isNot) FScanner.ReadNextToken();
    bool done = false;
    if (FScanner.TokenType() == tptLeftParenthesis && !FFailedConditions.contains(FScanner.TokenPos())) {
        // A parenthesized condition, else a scalar that begins with "(";
        // a place where the condition failed once is not tried again.
        const size_t codeSize = FCode.size();
        // Snapshots everything a failed attempt can change: code length, relations, scanner state
        // and nesting. The catch block restores all of them.
        const TTdbRltnIdxSet used = FUsedRltns;
        const size_t position = FScanner.TokenPos();
        FScanner.SaveState();
        const int nesting = FNesting;
        try {
            TNesting guard(FNesting);
            Enter();
            FScanner.ReadNextToken();
            OrExpression();
            FScanner.SkipToken(tptRightParenthesis);
            FScanner.ClearState();
            done = true;
        } catch (const ETplSyntaxError& e) {
            // A nesting overflow (code 60) is rethrown instead of being retried as a scalar.
            if (e.Code() == 60) throw;
            // Marks this "(" so that a later visit reads it straight as a scalar instead of
            // parsing it as a condition again.
            FFailedConditions.insert(position);
            FScanner.RestoreState();
            FCode.resize(codeSize);
            FUsedRltns = used;
            FNesting = nesting;
        }
    }
    if (!done) {
        // A comparison needs a scalar, an operator and a scalar. The two types must pass
        // CanCompare, or the mismatch error names them as "left->right".
        const TTdbDataType* left = Scalar();
        const auto op = ComparisonOf(FScanner.TokenType());
        if (!op) FScanner.Unexpected(u"=");
        FScanner.ReadNextToken();
        const TTdbDataType* right = Scalar();
        if (!TTdbDataType::CanCompare(left, right))
            FScanner.Fail(kTdbErrTypeMismatch, {left->SqlName() + u"->" + right->SqlName()});
        Emit(*op);
    }
    if (isNot) Emit(topNot);
}

// Reads Term (+ or - Term) repeatedly from left to right, so a - b - c is (a - b) - c. A null
// result from GetResultDataType is a type mismatch.
const TTdbDataType* TTplCompiler::Scalar() {
    const TTdbDataType* type = Term();
    while (FScanner.TokenType() == tptPlus || FScanner.TokenType() == tptMinus) {
        const bool plus = FScanner.TokenType() == tptPlus;
        FScanner.ReadNextToken();
        const TTdbDataType* right = Term();
        const TTdbDataType* result = TTdbDataType::GetResultDataType(plus ? dboPlus : dboMinus, type, right);
        if (!result) FScanner.Fail(kTdbErrTypeMismatch, {type->SqlName() + u"->" + right->SqlName()});
        Emit(plus ? topAdd : topSub);
        type = result;
    }
    return type;
}

// The same loop for * and / over Factor, which binds tighter: 1 + 2 * 3 emits 1 2 3 Mul Add.
const TTdbDataType* TTplCompiler::Term() {
    const TTdbDataType* type = Factor();
    while (FScanner.TokenType() == tptAsterisk || FScanner.TokenType() == tptSlash) {
        const bool times = FScanner.TokenType() == tptAsterisk;
        FScanner.ReadNextToken();
        const TTdbDataType* right = Factor();
        const TTdbDataType* result =
            TTdbDataType::GetResultDataType(times ? dboMultiply : dboDivide, type, right);
        if (!result) FScanner.Fail(kTdbErrTypeMismatch, {type->SqlName() + u"->" + right->SqlName()});
        Emit(times ? topMul : topDiv);
        type = result;
    }
    return type;
}

const TTdbDataType* TTplCompiler::Factor() {
    switch (FScanner.TokenType()) {
    case tptMinus: {
        FScanner.ReadNextToken();
        const TTdbDataType* type = Factor();
        const TTdbDataType* result = TTdbDataType::GetResultDataType(duoMinus, type);
        if (!result) FScanner.Fail(kTdbErrTypeMismatch, {u"-" + type->SqlName()});
        Emit(topNeg);
        return result;
    }
    case tptLeftParenthesis: {
        TNesting guard(FNesting);
        Enter();
        FScanner.ReadNextToken();
        const TTdbDataType* type = Scalar();
        FScanner.SkipToken(tptRightParenthesis);
        return type;
    }
    case tptNumber: return NumberLiteral();
    case tptString: {
        EmitText(topPushString, FScanner.TokenText());
        FScanner.ReadNextToken();
        return TplType(kTypeString);
    }
    case tptTrue:
    case tptFalse: {
        Emit(topPushBoolean);
        const char value = FScanner.TokenType() == tptTrue ? 1 : 0;
        EmitBytes(&value, 1);
        FScanner.ReadNextToken();
        return TplType(kTypeBoolean);
    }
    case tptIdentifier: {
        // The column is looked up only for its type and relation. The code keeps the name, and the
        // interpreter binds it again when it runs. An unknown name fails with code 50.
        TTdbColumnBinding binding;
        if (!FEnvironment->FindColumn(u"", FScanner.TokenText(), binding))
            FScanner.Fail(50, {FScanner.TokenText()});
        FUsedRltns.set(binding.RltnIdx);
        EmitText(topPushColumn, FScanner.TokenText());
        FScanner.ReadNextToken();
        return TTdbDataType::GetVariableType(binding.DataType);
    }
    default: FScanner.Unexpected(TplTokenText(tptIdentifier));
    }
}

const TTdbDataType* TTplCompiler::NumberLiteral() {
    const std::u16string text = FScanner.TokenText();
    const auto dots = std::count(text.begin(), text.end(), u'.');
    const TTdbDataType* type = nullptr;
    if (text.find(u':') != std::u16string::npos) {
        const auto time = ParseTimeText(text);
        if (!time) FScanner.Fail(kTdbErrInvalidTime, {text});
        Emit(topPushTime);
        EmitBytes(&*time, 4);
        type = TplType(kTypeTime);
    } else if (dots == 2) {
        const auto date = ParseDateText(text);
        if (!date) FScanner.Fail(kTdbErrInvalidDate, {text});
        Emit(topPushDate);
        EmitBytes(&*date, 4);
        type = TplType(kTypeDate);
    } else if (const auto integer = ParseIntegerText(text);
               dots == 0 && integer && *integer <= INT64_MAX) {
        const auto value = static_cast<int64_t>(*integer);
        Emit(topPushInteger);
        EmitBytes(&value, 8);
        type = TplType(kTypeBigInt);
    } else if (const auto number = ParseFloatText(text); number && dots <= 1) {
        Emit(topPushFloat);
        EmitBytes(&*number, 8);
        type = TplType(kTypeFloat);
    } else {
        FScanner.Fail(kTdbErrInvalidNumber, {text});
    }
    FScanner.ReadNextToken();
    return type;
}
