/*
 * Turns SQL text into short strings that tests can compare. Each helper runs its own TSqlParser
 * over the text and catches engine errors, returning them as text instead of letting them escape.
 * EvaluateCondition parses, optimizes, prepares and evaluates a condition into a three-valued
 * answer. CalculateExpression prepares and calculates an expression, then prints the value
 * followed by its type's SQL name. ParseError only parses and reports where the compiler error was
 * found. DictionaryContext fills one shared context with typed columns on its first call and
 * returns that same object on every later call.
 */
#include "SqlTestSupport.h"

#include "engine/core/dwUtils.h"
#include "engine/expr/TdbDataTypes.h"

namespace {

// Both evaluating helpers use this, so an engine error always reads "error " plus the code, a
// colon and the message converted from UTF-16.
std::string ErrorText(const ETdbEngine& e) {
    return "error " + std::to_string(e.Code()) + ": " + Utf16ToUtf8(e.Message());
}

}  // namespace

std::string EvaluateCondition(const std::u16string& text, TTdbEvalContext& context,
                              TTdbPrepareOptions options) {
    try {
        TSqlParser parser;
        parser.FStatementText = text;
        auto condition = parser.ParseCondition();
        condition->Optimize();
        condition->Prepare(context, options);
        TTdbEvalState state{context, {}};
        // Any result other than tvTrue or tvFalse prints as UNKNOWN, so a new enumerator would
        // also show up as UNKNOWN here.
        switch (condition->Evaluate(state)) {
        case tvTrue: return "TRUE";
        case tvFalse: return "FALSE";
        default: return "UNKNOWN";
        }
    } catch (const ETdbEngine& e) {
        return ErrorText(e);
    }
}

std::string CalculateExpression(const std::u16string& text, TTdbEvalContext& context) {
    try {
        TSqlParser parser;
        parser.FStatementText = text;
        auto expression = parser.ParseExpression();
        // ParseEnd makes text left over after the expression an error; EvaluateCondition does not
        // call it.
        parser.ParseEnd();
        TTdbPrepareState prepare{context, 0};
        expression->Prepare(prepare);
        TTdbEvalState state{context, {}};
        const TTdbDataValue& value = expression->Calculate(state);
        const TTdbDataType* type = expression->DataType();
        // A null value is shown as NULL without calling ConvertToString, and the type's SqlName
        // follows in both cases.
        const std::string shown = type->IsNull(value) ? "NULL" : Utf16ToUtf8(type->ConvertToString(value));
        return shown + " " + Utf16ToUtf8(type->SqlName());
    } catch (const ETdbEngine& e) {
        return ErrorText(e);
    }
}

std::string ParseError(const std::u16string& text) {
    try {
        TSqlParser parser;
        parser.FStatementText = text;
        parser.ParseCondition();
        return "none";
    } catch (const ETdbCompilerError& e) {
        return std::to_string(e.Code()) + " " + std::to_string(e.ErrorLineNo()) + ":" +
               std::to_string(e.ErrorCharNo()) + " " + Utf16ToUtf8(e.Message());
    }
}

TTdbNamedValueContext& DictionaryContext() {
    static TTdbNamedValueContext context;
    // The flag ensures the columns are added on the first call only. Later calls return the same
    // static context, so a change one test makes to it is seen by every later caller.
    static bool filled = false;
    if (!filled) {
        filled = true;
        // The empty collation name given to DEU and HUN is the one RequireCollation resolves to
        // the own ordering in the collation tests.
        context.AddColumn(u"DEU", TTdbDataType::GetStringType(kTypeString, true, 6, u"", 100));
        context.AddColumn(u"HUN", TTdbDataType::GetStringType(kTypeString, true, 6, u"", 100));
        context.AddColumn(u"I", TTdbDataType::GetDataType(kTypeInteger, true, 6));
        context.AddColumn(u"F", TTdbDataType::GetFloatType(true, 6));
        context.AddColumn(u"D", TTdbDataType::GetDataType(kTypeDate, true, 6));
        context.AddColumn(u"T", TTdbDataType::GetDataType(kTypeTime, true, 6));
        context.AddColumn(u"B", TTdbDataType::GetDataType(kTypeBoolean, true, 6));
        context.AddColumn(u"W", TTdbDataType::GetStringType(kTypeWideString, true, 6, u"", 50));
        context.AddColumn(u"HU", TTdbDataType::GetStringType(kTypeString, true, 6, u"Hungarian", 40));
    }
    return context;
}
