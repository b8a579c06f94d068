// The program language's expressions: TTplCompiler turns a condition or a
// scalar expression into token code, TTplInterpreter runs that code on a
// value stack with two-valued logic.
//
// Token code is a byte string of operations, each one byte followed by its
// operands (little-endian):
//   PushInteger  8-byte value          PushFloat   8-byte IEEE double
//   PushString   4-byte count, UTF-16  PushColumn  4-byte count, UTF-16 name
//   PushBoolean  1 byte                PushDate    4-byte packed date
//   PushTime     4-byte milliseconds
//   Add Sub Mul Div Neg                arithmetic on the top entries
//   Eq Ne Lt Le Gt Ge Not              comparisons push a Boolean
//   JumpIfTrue / JumpIfFalse 4-byte target: when the top entry decides the
//                chain, jump keeping it; otherwise drop it and go on.
// Columns are named in the code and bound against the context when run.
#pragma once

#include "engine/expr/TdbExpression.h"
#include "engine/expr/TplBase.h"

#include <set>
#include <string>
#include <vector>

enum TTplOpCode : uint8_t {
    topPushInteger = 1, topPushFloat, topPushString, topPushColumn, topPushBoolean, topPushDate,
    topPushTime, topAdd, topSub, topMul, topDiv, topNeg, topEq, topNe, topLt, topLe, topGt, topGe,
    topNot, topJumpIfTrue, topJumpIfFalse,
};

class TTplCompiler {
public:
    // environment binds the column names the expressions use.
    explicit TTplCompiler(TTdbEvalContext& environment) : FEnvironment(&environment) {}

    // A condition's token code; usedRltns gains the relations of its columns.
    std::string CompileBooleanExpression(int classId, std::u16string_view source,
                                         TTdbPrepareOptions options, TTdbRltnIdxSet& usedRltns);
    // A scalar expression's token code and result type.
    const TTdbDataType* CompileScalarExpression(int classId, std::u16string_view source,
                                                std::string& tokens, TTdbRltnIdxSet& usedRltns);

private:
    void OrExpression();
    void AndExpression();
    void NotExpression();
    const TTdbDataType* Scalar();
    const TTdbDataType* Term();
    const TTdbDataType* Factor();
    const TTdbDataType* NumberLiteral();
    void Emit(TTplOpCode op) { FCode += static_cast<char>(op); }
    void EmitBytes(const void* bytes, size_t size);
    void EmitText(TTplOpCode op, std::u16string_view text);
    void Begin(std::u16string_view source);
    void Enter();

    TTdbEvalContext* FEnvironment;
    TTPlScanner FScanner;
    std::string FCode;
    TTdbRltnIdxSet FUsedRltns;
    int FNesting = 0;
    std::set<size_t> FFailedConditions;
};

class TTplInterpreter {
public:
    // Whether the condition holds: its final value read as an integer is not 0.
    bool EvaluateBooleanExpression(int objectId, const std::string& tokens, TTdbEvalContext& context);
    // The value of a scalar expression (valid until the next run) and its type.
    const TTdbDataValue& EvaluateScalarExpression(int objectId, const std::string& tokens,
                                                  TTdbEvalContext& context,
                                                  const TTdbDataType*& type);

private:
    struct TEntry {
        const TTdbDataType* Type = nullptr;
        TTdbDataValue Value;
    };
    void Run(const std::string& tokens, TTdbEvalContext& context);
    TEntry& Push();

    std::vector<TEntry> FStack;
    size_t FTop = 0;  // entries in use
    TTdbDataValue FScratch;
};
