// Evaluating a prepared filter condition per record, against SQLite
// evaluating the same condition in a prepared statement with bound values
// (the peer, in the same run).
#include "engine/expr/TdbDataTypes.h"
#include "engine/expr/TdbSqlParser.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
#include <string>

namespace {

// Pairs of values the condition sees in turn, so that both outcomes occur.
const std::array<std::pair<const char16_t*, const char16_t*>, 4> kRows = {{
    {u"kutya", u"hund"}, {u"alma", u"apfel"}, {u"zebra", u"hase"}, {u"ház", u"haus"}}};

void BM_ConditionEvaluate(benchmark::State& state) {
    TTdbNamedValueContext context;
    context.AddColumn(u"DEU", TTdbDataType::GetStringType(kTypeString, true, 6, u"", 100));
    context.AddColumn(u"HUN", TTdbDataType::GetStringType(kTypeString, true, 6, u"", 100));
    TSqlParser parser;
    parser.FStatementText = u"DEU >= 'k' AND HUN LIKE 'h%'";
    auto condition = parser.ParseCondition();
    condition->Optimize();
    condition->Prepare(context, 0);
    // Each row as its own context: the values are set once, as a record
    // buffer holds them, and evaluation reads them in place.
    std::array<TTdbNamedValueContext, kRows.size()> rows;
    for (size_t i = 0; i < kRows.size(); ++i) {
        rows[i].AddColumn(u"DEU", TTdbDataType::GetStringType(kTypeString, true, 6, u"", 100));
        rows[i].AddColumn(u"HUN", TTdbDataType::GetStringType(kTypeString, true, 6, u"", 100));
        rows[i].SetText(u"DEU", kRows[i].first);
        rows[i].SetText(u"HUN", kRows[i].second);
    }
    size_t i = 0;
    int64_t selected = 0;
    for (auto _ : state) {
        selected += condition->Evaluate(rows[i++ % rows.size()]);
    }
    benchmark::DoNotOptimize(selected);
}
BENCHMARK(BM_ConditionEvaluate);

void BM_SqlitePeerEvaluate(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT ?1 >= 'k' AND ?2 LIKE 'h%'", -1, &statement, nullptr);
    std::array<std::pair<std::string, std::string>, kRows.size()> rows;
    for (size_t i = 0; i < kRows.size(); ++i) {
        auto utf8 = [](const char16_t* text) {
            std::string out;
            for (; *text; ++text) {
                const char16_t c = *text;
                if (c < 0x80) out += static_cast<char>(c);
                else {
                    out += static_cast<char>(0xC0 | (c >> 6));
                    out += static_cast<char>(0x80 | (c & 0x3F));
                }
            }
            return out;
        };
        rows[i] = {utf8(kRows[i].first), utf8(kRows[i].second)};
    }
    size_t i = 0;
    int64_t selected = 0;
    for (auto _ : state) {
        const auto& row = rows[i++ % rows.size()];
        sqlite3_bind_text(statement, 1, row.first.data(), static_cast<int>(row.first.size()), SQLITE_STATIC);
        sqlite3_bind_text(statement, 2, row.second.data(), static_cast<int>(row.second.size()), SQLITE_STATIC);
        sqlite3_step(statement);
        selected += sqlite3_column_int(statement, 0);
        sqlite3_reset(statement);
    }
    benchmark::DoNotOptimize(selected);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}
BENCHMARK(BM_SqlitePeerEvaluate);

}  // namespace
