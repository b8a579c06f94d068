// A word list in the dictionary's shape for the controls' tests, benchmarks
// and screenshots: an in-memory dataset with DEU (string 20), HUN (string 20)
// and LEIR (memo), ordered by DEU. Row i gets a German-looking term made of
// five syllables that spell i in base 16 (so the terms come in order), a
// Hungarian-looking one, and every tenth row a description.
#pragma once

#include "platform/dataset/MemoryDataSet.h"

#include <string>

inline std::u16string WordListTerm(int i, bool german) {
    static const char16_t* const kGerman[16] = {u"alt", u"bau", u"ber", u"dor", u"ein", u"fel", u"gar", u"hau",
                                                u"kin", u"lan", u"mit", u"nor", u"rei", u"sch", u"tal", u"wei"};
    static const char16_t* const kHungarian[16] = {u"ház", u"kő", u"fa", u"víz", u"út", u"tűz", u"kert", u"ló",
                                                   u"nap", u"hó", u"ég", u"rét", u"szó", u"őr", u"kút", u"tó"};
    std::u16string term;
    for (int digit = 4; digit >= 0; --digit) {
        const int value = (i >> (4 * digit)) & 15;
        term += german ? kGerman[value] : kHungarian[(value * 7 + digit) & 15];
    }
    term[0] = static_cast<char16_t>(term[0] == u'ő' ? u'Ő' : term[0] - 32 * (term[0] >= u'a' && term[0] <= u'z'));
    return term;
}

inline std::u16string WordListDescription(int i) {
    return u"Leírás a(z) " + WordListTerm(i, true) + u" szóhoz.\r\nMásodik sor: " + WordListTerm(i, false) + u".";
}

// Defines the columns, opens the dataset and loads the rows.
inline void OpenWordList(TMemoryDataSet& dataSet, int rows) {
    dataSet.FieldDefs().Add(u"DEU", ftString, 20);
    dataSet.FieldDefs().Add(u"HUN", ftString, 20);
    dataSet.FieldDefs().Add(u"LEIR", ftMemo);
    dataSet.Open();
    dataSet.Reserve(rows);
    for (int i = 0; i < rows; ++i)
        dataSet.AddRecord({WordListTerm(i, true), WordListTerm(i, false), i % 10 == 0 ? WordListDescription(i) : u""});
    dataSet.First();
    dataSet.FetchCount = 0;
    dataSet.BlobReadCount = 0;
}
