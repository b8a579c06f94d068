// Runs token code on a value stack with two-valued logic: a comparison with a
// NULL operand is decided by the comparison's own rule (<=, <> hold; the
// others do not), never unknown.
#include "engine/expr/TplCompiler.h"

#include "engine/expr/TdbDataTypes.h"

#include <cstring>

namespace {

// Which Compare results (0 null, 1 less, 2 equal, 3 greater) make a
// comparison true.
bool ComparisonHolds(TTplOpCode op, int result) {
    // Compare yields 0 when an operand is NULL. Then only Le (0 <= 2) and the default Ne hold; Eq,
    // Lt, Gt and Ge are false.
    switch (op) {
    case topEq: return result == 2;
    case topLt: return result == 1;
    case topLe: return result <= 2;
    case topGt: return result == 3;
    case topGe: return result == 2 || result == 3;
    default: return result != 2;  // not equal
    }
}

// Checks bounds before reading and copies through memcpy, so operands need no alignment. pos then
// moves past the operand.
template <typename T>
T ReadOperand(const std::string& code, size_t& pos) {
    if (pos + sizeof(T) > code.size()) throw ETdbEngine(kTdbErrInternal, u"token code cut short");
    T value;
    std::memcpy(&value, code.data() + pos, sizeof(T));
    pos += sizeof(T);
    return value;
}

std::u16string ReadText(const std::string& code, size_t& pos) {
    const auto count = ReadOperand<uint32_t>(code, pos);
    // Compares count with half the bytes left instead of count * 2 with the bytes left, so a huge
    // count cannot overflow. With 5 bytes left, at most 2 units are allowed.
    if (count > (code.size() - pos) / 2) throw ETdbEngine(kTdbErrInternal, u"token code cut short");
    std::u16string text(count, u'\0');
    std::memcpy(text.data(), code.data() + pos, size_t{count} * 2);
    pos += size_t{count} * 2;
    return text;
}

const TTdbDataType* TplType(int16_t code) { return TTdbDataType::GetDerozUVDataType(code); }

}  // namespace

// The stack is reused across runs. Entries above FTop keep old values, and the vector grows only
// when FTop reaches its size. Growing can move entries, so no reference into FStack may be held
// across a Push.
TTplInterpreter::TEntry& TTplInterpreter::Push() {
    if (FTop == FStack.size()) FStack.emplace_back();
    return FStack[FTop++];
}

// Each run starts with an empty stack. needs throws when fewer entries are present than an
// operation pops.
void TTplInterpreter::Run(const std::string& code, TTdbEvalContext& context) {
    FTop = 0;
    size_t pos = 0;
    auto needs = [&](size_t count) {
        if (FTop < count) throw ETdbEngine(kTdbErrInternal, u"token code without operand");
    };
    while (pos < code.size()) {
        const auto op = static_cast<TTplOpCode>(static_cast<uint8_t>(code[pos++]));
        switch (op) {
        case topPushInteger: {
            TEntry& entry = Push();
            entry.Type = TplType(kTypeBigInt);
            entry.Type->SetInteger(entry.Value, ReadOperand<int64_t>(code, pos));
            break;
        }
        case topPushFloat: {
            TEntry& entry = Push();
            entry.Type = TplType(kTypeFloat);
            entry.Type->SetDouble(entry.Value, ReadOperand<double>(code, pos));
            break;
        }
        case topPushString: {
            TEntry& entry = Push();
            entry.Type = TplType(kTypeString);
            entry.Type->SetWideString(entry.Value, ReadText(code, pos));
            break;
        }
        case topPushBoolean: {
            TEntry& entry = Push();
            entry.Type = TplType(kTypeBoolean);
            // A Boolean is stored as the integer 0 or 1.
            entry.Type->SetInteger(entry.Value, ReadOperand<uint8_t>(code, pos) != 0);
            break;
        }
        case topPushDate: {
            TEntry& entry = Push();
            entry.Type = TplType(kTypeDate);
            entry.Type->SetDate(entry.Value, ReadOperand<int32_t>(code, pos));
            break;
        }
        case topPushTime: {
            TEntry& entry = Push();
            entry.Type = TplType(kTypeTime);
            entry.Type->SetTime(entry.Value, int64_t{ReadOperand<int32_t>(code, pos)} * kTdbTimeUnitsPerMs);
            break;
        }
        case topPushColumn: {
            // Columns are bound by name against the given context on each run, so a name the
            // context lacks fails here with code 50.
            const std::u16string name = ReadText(code, pos);
            TTdbColumnBinding binding;
            if (!context.FindColumn(u"", name, binding)) throw ETdbEngine(50, name);
            TEntry& entry = Push();
            entry.Type = TTdbDataType::GetVariableType(binding.DataType);
            context.GetColumnValue(binding, entry.Value);
            break;
        }
        case topAdd:
        case topSub:
        case topMul:
        case topDiv: {
            // The result overwrites the left operand and the right one is popped, so 7 2 Sub
            // leaves 5 in the left entry. The type is checked again because a column's type comes
            // from the current binding.
            needs(2);
            TEntry& left = FStack[FTop - 2];
            TEntry& right = FStack[FTop - 1];
            const TTdbDataBinaryOperator binary = op == topAdd ? dboPlus : op == topSub ? dboMinus
                                                  : op == topMul ? dboMultiply : dboDivide;
            const TTdbDataType* type = TTdbDataType::GetResultDataType(binary, left.Type, right.Type);
            if (!type) throw ETdbEngine(kTdbErrTypeMismatch, left.Type->SqlName() + u"->" + right.Type->SqlName());
            TTdbDataType::Calculate(binary, left.Value, left.Type, right.Value, right.Type, FScratch, type);
            left.Value = std::move(FScratch);
            left.Type = type;
            --FTop;
            break;
        }
        case topNeg: {
            needs(1);
            TEntry& entry = FStack[FTop - 1];
            const TTdbDataType* type = TTdbDataType::GetResultDataType(duoMinus, entry.Type);
            if (!type) throw ETdbEngine(kTdbErrTypeMismatch, u"-" + entry.Type->SqlName());
            TTdbDataType::Calculate(duoMinus, entry.Value, entry.Type, FScratch, type);
            entry.Value = std::move(FScratch);
            entry.Type = type;
            break;
        }
        case topEq: case topNe: case topLt: case topLe: case topGt: case topGe: {
            needs(2);
            TEntry& left = FStack[FTop - 2];
            TEntry& right = FStack[FTop - 1];
            // The Boolean replaces the left operand. A NULL operand reads as result 0; see
            // ComparisonHolds.
            const int result = TTdbDataType::Compare(left.Value, right.Value, left.Type, right.Type);
            left.Type = TplType(kTypeBoolean);
            left.Type->SetInteger(left.Value, ComparisonHolds(op, result) ? 1 : 0);
            --FTop;
            break;
        }
        case topNot: {
            needs(1);
            TEntry& entry = FStack[FTop - 1];
            // A NULL operand counts as false, so NOT NULL gives true.
            const bool holds = !entry.Type->IsNull(entry.Value) && entry.Type->GetInteger(entry.Value) != 0;
            entry.Type = TplType(kTypeBoolean);
            entry.Type->SetInteger(entry.Value, holds ? 0 : 1);
            break;
        }
        case topJumpIfTrue:
        case topJumpIfFalse: {
            needs(1);
            const auto target = ReadOperand<uint32_t>(code, pos);
            TEntry& entry = FStack[FTop - 1];
            const bool holds = !entry.Type->IsNull(entry.Value) && entry.Type->GetInteger(entry.Value) != 0;
            // A deciding operand stays as the chain's value and control jumps to the chain's end.
            // Otherwise the operand is dropped and the next one follows. A target equal to the
            // code size ends the loop.
            if (holds == (op == topJumpIfTrue)) {
                if (target > code.size()) throw ETdbEngine(kTdbErrInternal, u"jump outside the token code");
                pos = target;
            } else {
                --FTop;
            }
            break;
        }
        default: throw ETdbEngine(kTdbErrInternal, u"unknown token code");
        }
    }
    // Well-formed code leaves exactly one entry, the expression's value. Two pushes without an
    // operator would leave two.
    if (FTop != 1) throw ETdbEngine(kTdbErrInternal, u"token code leaves no single value");
}

bool TTplInterpreter::EvaluateBooleanExpression(int, const std::string& tokens, TTdbEvalContext& context) {
    Run(tokens, context);
    const TEntry& result = FStack[0];
    // NULL and 0 both make the condition false.
    return !result.Type->IsNull(result.Value) && result.Type->GetInteger(result.Value) != 0;
}

const TTdbDataValue& TTplInterpreter::EvaluateScalarExpression(int, const std::string& tokens,
                                                               TTdbEvalContext& context,
                                                               const TTdbDataType*& type) {
    Run(tokens, context);
    type = FStack[0].Type;
    // Returns a reference into the reused stack, which the next run overwrites.
    return FStack[0].Value;
}
