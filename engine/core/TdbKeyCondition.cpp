/*
 * Lets a scan over one index answer a SQL condition from index items alone. Create admits only
 * conditions whose every bound column is a stored column that some index level holds whole.
 * Evaluate then writes an item's key parts back into a scratch record, evaluates the condition on
 * it, and keeps the last answer per key. A condition that is one LIKE on the index's first string
 * column may instead be answered from the key's characters by the quick matcher, falling back to
 * the full condition when the matcher cannot decide.
 */
#include "engine/core/TdbKeyCondition.h"

#include "engine/core/TdbRelation.h"
#include "engine/expr/TdbDataTypes.h"
#include "engine/expr/TdbLikeQuick.h"

#include <algorithm>
#include <string>

namespace {

// Whether index part Part of the layout holds its column's field whole.
bool HoldsWhole(const TTdbKeyPart& Part) {
    // A part shorter than the field holds a prefix only. At levels 1 to 3 the null flag is
    // dropped, so NULL and an empty value would look alike.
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
        // Only the parts that are both in the layout and real index levels are searched; a column
        // counts as held if any one of them holds it whole.
        for (size_t part = 0; part < layout.PartCount() && part < static_cast<size_t>(def.LevelCount); ++part)
            if (def.Items[part].FieldNo == column.FieldNo && HoldsWhole(layout.Part(part))) held = true;
        // One column the keys do not hold is enough to refuse, since the record built from the key
        // would lack its value.
        if (!held) return nullptr;
    }
    auto onKeys = std::unique_ptr<TTdbKeyCondition>(
        new TTdbKeyCondition(Condition, Relation.RltnIdx(), std::move(layout), Relation.RecordSize()));
    // RANDOM gives another answer each time, even for equal keys.
    std::u16string source = Condition.Source();
    // The check is a plain substring test on the ASCII upper-cased source, so "random", "Random"
    // and any name containing those letters all turn off the kept answers.
    for (char16_t& c : source)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    onKeys->FKeepAnswers = source.find(u"RANDOM") == std::u16string::npos;
    onKeys->PrepareKeyLike(onKeys->FLayout, def);
    return onKeys;
}

void TTdbKeyCondition::PrepareKeyLike(const TTdbKeyLayout& Layout, const TTdbSortDef& Def) {
    const auto* sql = dynamic_cast<const TTdbSqlCondition*>(&FCondition);
    const TTdbBooleanFactor* sole = sql ? sql->SoleColumnLike() : nullptr;
    if (!sole) return;
    const TTdbBooleanFactor& factor = *sole;
    const std::vector<TTdbColumnBinding>& columns = FCondition.Context().BoundColumns();
    // The LIKE column must be the first index level, because AnswerFromKeyText reads key part 0
    // only.
    if (Def.LevelCount < 1 || Def.Items[0].FieldNo != columns[0].FieldNo) return;
    const auto* type = dynamic_cast<const TTdbStringType*>(factor.FExpressionLeft->DataType());
    const TTdbKeyPart& part = Layout.Part(0);
    if (!type || type->IsMemo() || (part.TypeCode != kTypeString && part.TypeCode != kTypeWideString)) return;
    // The key's character width must match the expression type's width, or the matcher would read
    // the key bytes wrongly.
    if (type->IsWide() != (part.TypeCode == kTypeWideString)) return;
    // The pattern as the matcher is given it; an escape outside ASCII reads
    // otherwise in 8-bit text, and is left to the condition.
    TTdbEvalState state{FCondition.Context(), {}};
    const TTdbDataValue& pattern = factor.FExpressionRight->Calculate(state);
    const TTdbDataType* patternType = factor.FExpressionRight->DataType();
    // A NULL pattern leaves FLike unset, so every item goes to the full condition.
    if (patternType->IsNull(pattern) || factor.FLikeEscapeChar >= 0x80) return;
    TKeyLike like;
    const char16_t escape = factor.FLikeEscapeChar;
    if (type->IsWide()) {
        like.Wide = std::make_unique<TTdbQuickLikePattern<char16_t>>(
            patternType->GetWideString(pattern), u'%', u'_', escape, type->StrCmpOptions(), type->LocaleId());
    } else {
        like.Ansi = std::make_unique<TTdbQuickLikePattern<char>>(
            patternType->GetAnsiString(pattern), '%', '_', static_cast<char>(escape), type->StrCmpOptions(),
            type->LocaleId()); // the pattern as the column's type reads it
    }
    FLike = std::move(like);
}

int TTdbKeyCondition::AnswerFromKeyText(std::span<const uint8_t> Item) {
    TTdbKeyLayout::TText text;
    if (!FLayout.StringPartText(Item, 0, text)) return 0; // NULL is like nothing
    TTdbQuickLike quick = TTdbQuickLike::Unknown;
    const TKeyLike& like = *FLike;
    if (like.Wide) {
        FWideText.resize(static_cast<size_t>(text.Length));
        for (int32_t i = 0; i < text.Length; ++i)
            FWideText[static_cast<size_t>(i)] = static_cast<char16_t>(text.Chars[2 * i] | text.Chars[2 * i + 1] << 8);
        quick = like.Wide->Match(FWideText);
    } else {
        quick = like.Ansi->Match(
            std::string_view(reinterpret_cast<const char*>(text.Chars), static_cast<size_t>(text.Length)));
    }
    // Only a certain Yes or No is final. Unknown returns -1, and Evaluate then runs the full
    // condition.
    return quick == TTdbQuickLike::Unknown ? -1 : quick == TTdbQuickLike::Yes ? 1 : 0;
}

bool TTdbKeyCondition::Evaluate(std::span<const uint8_t> Item) {
    constexpr size_t kRecordNoSize = 4;
    // The first 4 bytes are the record number. Leaving them out lets items of different records
    // with equal keys share one cached answer. An item of 4 bytes or fewer gives no parts.
    const std::span<const uint8_t> parts = Item.size() > kRecordNoSize ? Item.subspan(kRecordNoSize) : Item.first(0);
    if (FLike)
        if (const int answer = AnswerFromKeyText(Item); answer >= 0) return answer == 1;
    // Quick LIKE answers bypass this cache, and only full evaluations fill it.
    if (FHasLast && std::equal(parts.begin(), parts.end(), FLastKey.begin(), FLastKey.end())) return FLastAnswer;
    FHasLast = false;
    // Only the key's columns are written into FRecord. The other bytes keep earlier contents,
    // which is harmless because Create admitted only conditions reading key-held columns.
    FLayout.WriteBack(Item, FRecord.data(), FLayout.PartCount());
    const bool answer = FCondition.Evaluate(FRltnIdx, FRecord.data());
    if (FKeepAnswers) {
        FLastKey.assign(parts.begin(), parts.end());
        FLastAnswer = answer;
        FHasLast = true;
    }
    return answer;
}
