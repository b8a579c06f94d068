// A condition evaluated on index keys alone. When every column a condition
// reads is held whole by the keys of one index, the condition gives the same
// answer for a record built from the key as for the stored record, so a scan
// of that index need not read the records at all.
#pragma once

#include "engine/core/TdbIndexKeys.h"
#include "engine/core/TdbSqlCondition.h"
#include "engine/expr/TdbLikeQuick.h"

#include <memory>
#include <optional>
#include <string>
#include <span>
#include <vector>

class TTdbKeyCondition {
public:
    // Null unless Condition is a SQL condition whose columns all belong to
    // relation RltnIdx and are stored (not calculated) columns that the keys
    // of index IndexNo hold whole: the part as large as the field, and its
    // null flag kept (keys of levels 1 to 3 drop it).
    static std::unique_ptr<TTdbKeyCondition> Create(TTdbContextCondition& Condition, TTdbRelation& Relation,
                                                     TTdbIndexNo IndexNo);

    // The condition on the record the key Item (a whole index item) stands for.
    // Equal keys give equal answers: the answer for the key before is kept
    // (not for a condition drawing random numbers).
    bool Evaluate(std::span<const uint8_t> Item);

private:
    // A condition that is one "COLUMN LIKE 'pattern'" on the index's first
    // column: answered from the key's characters where the quick LIKE can.
    struct TKeyLike {
        std::unique_ptr<TTdbQuickLikePattern<char>> Ansi;
        std::unique_ptr<TTdbQuickLikePattern<char16_t>> Wide;
    };
    void PrepareKeyLike(const TTdbKeyLayout& Layout, const TTdbSortDef& Def);
    // 1 or 0 when the key's characters answer, -1 when the condition must.
    int AnswerFromKeyText(std::span<const uint8_t> Item);

    TTdbKeyCondition(TTdbContextCondition& Condition, int16_t RltnIdx, TTdbKeyLayout Layout, int32_t RecordSize)
        : FCondition(Condition), FRltnIdx(RltnIdx), FLayout(std::move(Layout)),
          FRecord(static_cast<size_t>(RecordSize), 0) {}

    TTdbContextCondition& FCondition;
    int16_t FRltnIdx;
    TTdbKeyLayout FLayout;
    std::vector<uint8_t> FRecord;
    bool FKeepAnswers = true;
    bool FHasLast = false;
    bool FLastAnswer = false;
    std::vector<uint8_t> FLastKey; // the key parts of the item answered last
    std::optional<TKeyLike> FLike;
    std::u16string FWideText;      // the key's characters of a WideString part, aligned
};
