/*
 * Converts index definitions between three forms: a list of levels or one calculation, a text
 * form, and the 50-byte vector that GetU16 and PutU16 read and write little-endian. Covers and
 * Equals compare two definitions when an index is chosen or matched. ToVector and FromVector must
 * stay mirror images: FromVector ends the level list at the first entry whose column number is
 * zero, and it recognizes a calculated index by the 0xFFFF mark in the first word. CalcSize
 * derives FSize from the key parts and is rerun after every rebuild from a vector.
 */
#include "engine/expr/TdbSortDef.h"

#include "engine/core/TdbError.h"
#include "engine/expr/TdbTypeCodes.h"
#include "platform/locale/CodePages.h"

#include <string>

namespace {

constexpr int16_t kErrorInconsistentIndex = 28;
constexpr int16_t kErrorExpressionTooLong = 60;
constexpr int16_t kErrorTooManyLevels = 61;

// Each level entry is a column word, a size word and a type byte.
constexpr size_t kEntrySize = 5;
constexpr uint16_t kDescendingBit = 0x8000;
// No column word carries this value, so FromVector can use it to tell a calculated index apart.
constexpr uint16_t kCalculatedMark = 0xFFFF;
constexpr uint8_t kUniqueMark = 0xFF;
constexpr size_t kCalcLengthOffset = 5;
constexpr size_t kCalcTextOffset = 6;

uint16_t GetU16(const TTdbSortVector& bytes, size_t offset)
{
    // Low byte first; for example, the bytes 03 80 read as 0x8003, which is column 3 descending.
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

void PutU16(TTdbSortVector& bytes, size_t offset, uint16_t value)
{
    bytes[offset] = static_cast<uint8_t>(value & 0xFF);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// The size a text form shows: characters for strings, bytes otherwise.
int SizeShown(const TTdbSortItem& item)
{
    // One byte less than the key part for ANSI strings; for UTF-16 strings the bytes are halved
    // and one is taken off, so a 42-byte key part shows as 20.
    if (item.TypeCode == kTypeString)
        return item.Size - 1;
    if (item.TypeCode == kTypeWideString)
        return item.Size / 2 - 1;
    return item.Size;
}

} // namespace

bool TTdbSortDef::Covers(const TTdbSortDef& indexDef, bool allowReverse, bool& reverse) const
{
    reverse = false;
    // A calculated index only ever matches another calculated index, and only when both
    // calculations exist and compute the same key; levels are not compared.
    if (IsCalculated || indexDef.IsCalculated)
        return IsCalculated && indexDef.IsCalculated && FCalculation && indexDef.FCalculation
               && FCalculation->IsSame(*indexDef.FCalculation);
    // indexDef may have fewer levels than this index, but never more, and its first column must
    // match.
    if (indexDef.LevelCount < 1 || indexDef.LevelCount > LevelCount
        || Items[0].FieldNo != indexDef.Items[0].FieldNo)
        return false;
    // The first level decides the direction for all levels. For example, this index is A
    // ascending, B descending and indexDef is A descending, B ascending: reversed is true, and
    // level 1 passes because false equals (true != true).
    const bool reversed = Items[0].Descending != indexDef.Items[0].Descending;
    if (reversed && !allowReverse)
        return false;
    for (int level = 1; level < indexDef.LevelCount; ++level) {
        if (Items[level].FieldNo != indexDef.Items[level].FieldNo
            || indexDef.Items[level].Descending != (Items[level].Descending != reversed))
            return false;
    }
    reverse = reversed;
    return true;
}

bool TTdbSortDef::Equals(const TTdbSortDef& indexDef, bool& reverse) const
{
    reverse = false;
    // Sizes and type codes of every level count too, through the defaulted == of TTdbSortItem;
    // levels past LevelCount are not compared.
    if (IsUnique != indexDef.IsUnique || IsVarSize != indexDef.IsVarSize
        || IsCalculated != indexDef.IsCalculated || LevelCount != indexDef.LevelCount)
        return false;
    for (int level = 0; level < LevelCount; ++level) {
        if (!(Items[level] == indexDef.Items[level]))
            return false;
    }
    if (!IsCalculated)
        return true;
    // For calculated indexes the text and the language flag must agree as well; IsSame is not used
    // here.
    return FCalculation && indexDef.FCalculation
           && FCalculation->Source() == indexDef.FCalculation->Source()
           && FCalculation->IsProgramLanguage() == indexDef.FCalculation->IsProgramLanguage();
}

std::u16string TTdbSortDef::CalcSpecification(std::span<const TTdbSortColumn> columns,
                                              int16_t tableLevel, bool readable,
                                              bool fieldNumbers, int withSize,
                                              bool reverse) const
{
    if (IsCalculated) {
        const bool marked = FCalculation && FCalculation->IsProgramLanguage() && tableLevel >= 5;
        // Without a calculation object the stored definition text stands in, so a definition whose
        // calculation could not be made still prints.
        const std::u16string& source = FCalculation ? FCalculation->Source() : FSource;
        return u"(" + std::u16string(marked ? u"@" : u"") + source + u")";
    }
    std::u16string text;
    for (int level = 0; level < LevelCount; ++level) {
        const TTdbSortItem& item = Items[level];
        const bool known = item.FieldNo >= 1 && static_cast<size_t>(item.FieldNo) <= columns.size();
        if (level > 0)
            text += u", ";
        // reverse flips every direction, so a descending level prints without "-" when reverse is
        // set.
        if (item.Descending != reverse)
            text += u'-';
        // Levels 2 ascending and 3 descending give "$2, -$3" when not readable and "2, -3" when
        // readable.
        if (fieldNumbers) {
            if (!readable)
                text += u'$';
            text += Utf8ToUtf16(std::to_string(item.FieldNo));
        } else if (!known) {
            // A column number outside the columns prints as "?", and it gets a size only when
            // withSize is 2.
            text += u'?';
        } else if (readable) {
            text += columns[item.FieldNo - 1].Name;
        } else {
            text += u"${" + std::u16string(columns[item.FieldNo - 1].Name) + u"}";
        }
        // sizeDiffers compares bytes with bytes, while SizeShown converts only for printing.
        const bool sizeDiffers = known && columns[item.FieldNo - 1].Size != item.Size;
        if (withSize == 2 || (withSize == 1 && sizeDiffers))
            text += u":" + Utf8ToUtf16(std::to_string(SizeShown(item)));
    }
    return text;
}

void TTdbSortDef::CalcSize()
{
    // Every key item starts with the record number; for example, key parts of 21 and 4 bytes give
    // 4 + 21 + 4 = 29.
    FSize = kTdbKeyRecordNoSize;
    for (int level = 0; level < LevelCount; ++level)
        FSize += Items[level].Size;
}

TTdbSortVector TTdbSortDef::ToVector() const
{
    // Zero-filled, so the entry after the last level reads as column 0 and the unused entries stay
    // zero, which is what FromVector stops on.
    TTdbSortVector vector{};
    if (IsCalculated) {
        const std::u16string& source = FCalculation ? FCalculation->Source() : FSource;
        // The limit is checked on the ANSI bytes, not the UTF-16 characters, because the bytes are
        // what is stored.
        const std::string text = platform::locale::Utf16ToAnsi(source);
        if (text.size() > kTdbSortVectorMaxCalcLength)
            throw ETdbEngine(kErrorExpressionTooLong, TTdbMsgArgs{});
        PutU16(vector, 0, kCalculatedMark);
        PutU16(vector, 2, static_cast<uint16_t>(Items[0].Size));
        vector[4] = Items[0].TypeCode;
        // Fits in one byte because it is at most 44, and offset 6 plus 44 bytes ends exactly at
        // byte 50.
        vector[kCalcLengthOffset] = static_cast<uint8_t>(text.size());
        text.copy(reinterpret_cast<char*>(vector.data() + kCalcTextOffset), text.size());
        return vector;
    }
    // Raised before any level is written, so no partial vector is returned.
    if (LevelCount > static_cast<int>(kTdbSortVectorLevels))
        throw ETdbEngine(kErrorTooManyLevels, TTdbMsgArgs{});
    for (int level = 0; level < LevelCount; ++level) {
        const TTdbSortItem& item = Items[level];
        const size_t offset = level * kEntrySize;
        // The column number and the direction share one word; column 3 descending is stored as
        // 0x8003.
        PutU16(vector, offset,
               static_cast<uint16_t>(item.FieldNo) | (item.Descending ? kDescendingBit : 0));
        PutU16(vector, offset + 2, static_cast<uint16_t>(item.Size));
        vector[offset + 4] = item.TypeCode;
    }
    // The unique mark sits in the type byte of the entry after the last level; with all ten
    // entries used there is no room for it, and FromVector then reads the index as not unique.
    if (LevelCount < static_cast<int>(kTdbSortVectorLevels) && IsUnique)
        vector[LevelCount * kEntrySize + 4] = kUniqueMark;
    return vector;
}

TTdbSortDef TTdbSortDef::FromVector(const TTdbSortVector& vector, int16_t tableLevel,
                                    const TTdbSortCalculationFactory& createCalculation,
                                    std::u16string name)
{
    TTdbSortDef def;
    def.FName = std::move(name);
    if (GetU16(vector, 0) == kCalculatedMark) {
        // The length is checked before the text is read, so the read never goes past the 50 bytes.
        const size_t length = vector[kCalcLengthOffset];
        if (length > kTdbSortVectorMaxCalcLength)
            throw ETdbEngine(kErrorInconsistentIndex, def.FName);
        def.IsCalculated = true;
        def.LevelCount = 1;
        def.Items[0].Size = static_cast<int16_t>(GetU16(vector, 2));
        def.Items[0].TypeCode = vector[4];
        def.FSource = platform::locale::AnsiToUtf16(std::string_view(
            reinterpret_cast<const char*>(vector.data() + kCalcTextOffset), length));
        // The calculation is rebuilt from the stored ANSI text for the given table level; the
        // definition owns what the factory returns.
        def.FCalculation = createCalculation(def.FSource, tableLevel);
        def.CalcSize();
        return def;
    }
    for (size_t level = 0; level < kTdbSortVectorLevels; ++level) {
        const size_t offset = level * kEntrySize;
        const uint16_t column = GetU16(vector, offset);
        // The direction bit is masked off, so an entry holding only 0x8000 also ends the level
        // list.
        if ((column & ~kDescendingBit) == 0) {
            def.IsUnique = vector[offset + 4] == kUniqueMark;
            break;
        }
        TTdbSortItem& item = def.Items[level];
        item.FieldNo = static_cast<int16_t>(column & ~kDescendingBit);
        item.Descending = (column & kDescendingBit) != 0;
        item.Size = static_cast<int16_t>(GetU16(vector, offset + 2));
        item.TypeCode = vector[offset + 4];
        // LevelCount follows the last entry that was read; an all-zero vector yields zero levels
        // and FSize 4.
        def.LevelCount = static_cast<int16_t>(level + 1);
    }
    def.CalcSize();
    return def;
}
