// A filter is evaluated on every record a cursor visits: once prepared, a
// condition over fixed-size values and strings read in place must evaluate
// without touching the heap.
#include "tests/engine/AllocationCounter.h"

#include "engine/expr/TdbDataTypes.h"
#include "engine/expr/TdbSqlParser.h"

#include <gtest/gtest.h>

namespace {

TEST(SqlEvaluation, PreparedConditionEvaluatesWithoutAllocating) {
    TTdbNamedValueContext context;
    context.AddColumn(u"DEU", TTdbDataType::GetStringType(kTypeString, true, 6, u"", 100));
    context.AddColumn(u"HUN", TTdbDataType::GetStringType(kTypeString, true, 6, u"", 100));
    context.AddColumn(u"I", TTdbDataType::GetDataType(kTypeInteger, true, 6));
    context.SetText(u"DEU", u"kutya");
    context.SetText(u"HUN", u"hund");
    context.SetText(u"I", u"7");
    for (const char16_t* text : {u"DEU >= 'k' AND HUN LIKE 'h%'",
                                 u"DEU >= 'k' AND HUN LIKE 'a very long pattern beyond short strings%' OR "
                                 u"I BETWEEN 1 AND 10 AND I * 2 + 1 IN (3, 15) AND NOT DEU IS NULL"}) {
        TSqlParser parser;
        parser.FStatementText = text;
        auto condition = parser.ParseCondition();
        condition->Optimize();
        condition->Prepare(context, 0);
        ASSERT_TRUE(condition->Evaluate(context));  // the first run may size buffers
        const size_t before = AllocationCount();
        bool all = true;
        for (int i = 0; i < 1000; ++i) all = condition->Evaluate(context) && all;
        EXPECT_TRUE(all);
        EXPECT_EQ(AllocationCount(), before) << "allocations while evaluating";
    }
}

}  // namespace
