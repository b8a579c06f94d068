// Helpers of the search-condition tests: parse, prepare and evaluate a text
// against a context of named values, answering with a short text.
#pragma once

#include "engine/expr/TdbSqlParser.h"

#include <string>

// "TRUE", "FALSE", "UNKNOWN", or "error CODE: MESSAGE".
std::string EvaluateCondition(const std::u16string& text, TTdbEvalContext& context,
                              TTdbPrepareOptions options = 0);
// "VALUE TYPE" as lexorda-admin eval prints it ("NULL" for a null value), or
// "error CODE: MESSAGE".
std::string CalculateExpression(const std::u16string& text, TTdbEvalContext& context);
// The parser's error "CODE row:column MESSAGE", or "none".
std::string ParseError(const std::u16string& text);

// A context with the dictionary's columns DEU, HUN (VARCHAR(100) in the
// own ordering) and a few typed columns: I (INTEGER), F (FLOAT), D (DATE),
// T (TIME), B (BOOLEAN), W (VARWCHAR(50)), HU (VARCHAR(40) Hungarian).
TTdbNamedValueContext& DictionaryContext();
