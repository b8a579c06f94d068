#include "engine/core/TdbKeyCondition.h"

#include "engine/core/TdbRelation.h"

#include <algorithm>
#include <string>

namespace {

// Whether index part Part of the layout holds its column's field whole.
bool HoldsWhole(const TTdbKeyPart& Part) {
    if (Part.PartSize != Part.FieldSize) return false;
    return !(Part.HasNullByte && Part.Level <= 3);
}

} // namespace

std::unique_ptr<TTdbKeyCondition> TTdbKeyCondition::Create(TTdbContextCondition& Condition, TTdbRelation& Relation,
                                                           TTdbIndexNo IndexNo) {
    if (!dynamic_cast<TTdbSqlCondition*>(&Condition) || !Condition.IsPrepared()) return nullptr;
    const TTdbIndexFile* index = Relation.GetIndexFile(IndexNo);
    if (!index || !index->IsOpen()) return nullptr;
    const TTdbSortDef& def = index->IndexDef();
    if (def.IsCalculated) return nullptr;
    TTdbKeyLayout layout = Relation.KeyLayout(def);
    const std::vector<TTdbColumnBinding>& columns = Condition.Context().BoundColumns();
    for (const TTdbColumnBinding& column : columns) {
        if (column.RltnIdx != Relation.RltnIdx()) return nullptr;
        if (Relation.GetColumnDef(column.FieldNo).IsCalculated()) return nullptr;
        bool held = false;
        for (size_t part = 0; part < layout.PartCount() && part < static_cast<size_t>(def.LevelCount); ++part)
            if (def.Items[part].FieldNo == column.FieldNo && HoldsWhole(layout.Part(part))) held = true;
        if (!held) return nullptr;
    }
    auto onKeys = std::unique_ptr<TTdbKeyCondition>(
        new TTdbKeyCondition(Condition, Relation.RltnIdx(), std::move(layout), Relation.RecordSize()));
    // RANDOM gives another answer each time, even for equal keys.
    std::u16string source = Condition.Source();
    for (char16_t& c : source)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    onKeys->FKeepAnswers = source.find(u"RANDOM") == std::u16string::npos;
    return onKeys;
}

bool TTdbKeyCondition::Evaluate(std::span<const uint8_t> Item) {
    constexpr size_t kRecordNoSize = 4;
    const std::span<const uint8_t> parts = Item.size() > kRecordNoSize ? Item.subspan(kRecordNoSize) : Item.first(0);
    if (FHasLast && std::equal(parts.begin(), parts.end(), FLastKey.begin(), FLastKey.end())) return FLastAnswer;
    FHasLast = false;
    FLayout.WriteBack(Item, FRecord.data(), FLayout.PartCount());
    const bool answer = FCondition.Evaluate(FRltnIdx, FRecord.data());
    if (FKeepAnswers) {
        FLastKey.assign(parts.begin(), parts.end());
        FLastAnswer = answer;
        FHasLast = true;
    }
    return answer;
}
