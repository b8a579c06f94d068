// One fuzz input for the expression compilers: the text is compiled as a
// search condition and as an expression, prepared against a few columns
// with values (one of them NULL) and evaluated. Every text must end in a
// value or an engine error (ETdbEngine); anything else escapes to the caller.
#pragma once

#include "engine/expr/TdbDataTypes.h"
#include "engine/expr/TdbSqlParser.h"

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

// What became of a text: 0 a value, 1 an engine error.
inline int RunExpressionFuzzInput(const std::u16string& text) {
    int errors = 0;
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
        } catch (const ETdbEngine&) {
            errors = 1;
        }
    }
    return errors;
}
