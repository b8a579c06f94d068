// One fuzz input for both expression compilers: the text is compiled as an
// SQL search condition and expression, and as a program-language condition
// and scalar, against a few columns with values, and evaluated. Every text
// must end in a value or an engine error (ETdbEngine); anything else escapes
// to the caller.
#pragma once

#include "engine/expr/TdbDataTypes.h"
#include "engine/expr/TdbSqlParser.h"
#include "engine/expr/TplCompiler.h"

#include <string>

inline TTdbNamedValueContext& FuzzContext() {
    static TTdbNamedValueContext context = [] {
        TTdbNamedValueContext c;
        c.AddColumn(u"DEU", TTdbDataType::GetStringType(kTypeString, true, 6, u"", 100));
        c.AddColumn(u"HUN", TTdbDataType::GetStringType(kTypeString, true, 6, u"Hungarian", 100));
        c.AddColumn(u"LEIR", TTdbDataType::GetStringType(kTypeMemo, true, 6, u"", 0));
        c.AddColumn(u"I", TTdbDataType::GetDataType(kTypeInteger, true, 6));
        c.AddColumn(u"F", TTdbDataType::GetFloatType(true, 6));
        c.AddColumn(u"D", TTdbDataType::GetDataType(kTypeDate, true, 6));
        c.AddColumn(u"T", TTdbDataType::GetDataType(kTypeTime, true, 6));
        c.AddColumn(u"W", TTdbDataType::GetStringType(kTypeWideString, true, 6, u"", 40));
        c.SetText(u"DEU", u"Haus");
        c.SetText(u"HUN", u"ház");
        c.SetText(u"I", u"42");
        c.SetText(u"F", u"-2.5");
        c.SetText(u"D", u"29.02.2000");
        c.SetText(u"T", u"23:59:59.999");
        c.SetText(u"W", u"Őzike");
        return c;
    }();
    return context;
}

// How many of the four forms ended in a value (the others in an engine
// error).
inline int RunExpressionFuzzInput(const std::u16string& text) {
    // Parameters of earlier inputs do not accumulate.
    FuzzContext().FVariables.Clear();
    int values = 0;
    for (int form = 0; form < 2; ++form) {
        TSqlParser parser;
        parser.FStatementText = text;
        parser.FAllowLocalFormats = form == 1;
        parser.FDecimalSeparator = u',';
        try {
            if (form == 0) {
                auto condition = parser.ParseCondition();
                condition->Optimize();
                condition->Prepare(FuzzContext(), tpoUseJokers);
                condition->Evaluate(FuzzContext());
                (void)condition->GetSqlText();
            } else {
                auto expression = parser.ParseExpression();
                TTdbPrepareState prepare{FuzzContext(), tpoLocalFormats};
                expression->Prepare(prepare);
                TTdbEvalState state{FuzzContext(), {}};
                const TTdbDataValue& value = expression->Calculate(state);
                (void)expression->DataType()->ConvertToString(value);
            }
            ++values;
        } catch (const ETdbEngine&) {
            
        }
    }
    TTplCompiler compiler(FuzzContext());
    TTplInterpreter interpreter;
    TTdbRltnIdxSet used;
    for (int form = 0; form < 2; ++form) {
        try {
            if (form == 0) {
                const std::string tokens = compiler.CompileBooleanExpression(0, text, 0, used);
                interpreter.EvaluateBooleanExpression(0, tokens, FuzzContext());
            } else {
                std::string tokens;
                compiler.CompileScalarExpression(0, text, tokens, used);
                const TTdbDataType* type = nullptr;
                const TTdbDataValue& value = interpreter.EvaluateScalarExpression(0, tokens, FuzzContext(), type);
                (void)type->ConvertToString(value);
            }
            ++values;
        } catch (const ETdbEngine&) {
            
        }
    }
    return values;
}
