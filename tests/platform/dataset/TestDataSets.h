// Small datasets for the framework tests: a word list in memory with a key,
// a number and a memo, and a data link that writes down what it hears.
#pragma once

#include "platform/dataset/DataSource.h"
#include "platform/dataset/MemoryDataSet.h"

#include <string>
#include <vector>

// Columns KEY (string 10), NUM (integer), MEMO (memo); records "k00", "k01",
// ... with NUM = the record's number and MEMO "memo kNN".
inline void DefineWordList(TMemoryDataSet& dataSet) {
    dataSet.FieldDefs().Add(u"KEY", ftString, 10);
    dataSet.FieldDefs().Add(u"NUM", ftInteger);
    dataSet.FieldDefs().Add(u"MEMO", ftMemo);
}

inline std::u16string KeyOf(int i) {
    std::u16string key = u"k";
    key += static_cast<char16_t>(u'0' + i / 10 % 10);
    key += static_cast<char16_t>(u'0' + i % 10);
    return key;
}

inline void LoadWordList(TMemoryDataSet& dataSet, int count) {
    for (int i = 0; i < count; ++i) {
        const std::string number = std::to_string(i);
        dataSet.AddRecord({KeyOf(i), std::u16string(number.begin(), number.end()), u"memo " + KeyOf(i)});
    }
    dataSet.First();
}

inline std::u16string Key(const TDataSet& dataSet) {
    return dataSet.FieldByName(u"KEY").AsString();
}

class TRecordingLink : public TDataLink {
public:
    std::vector<std::string> Heard;

protected:
    void ActiveChanged() override { Heard.push_back(Active() ? "active" : "inactive"); }
    void DataSetChanged() override { Heard.push_back("changed"); }
    void DataSetScrolled(int distance) override { Heard.push_back("scrolled " + std::to_string(distance)); }
    void RecordChanged(TField* field) override { Heard.push_back(field ? "field" : "record"); }
    void EditingChanged() override { Heard.push_back(Editing() ? "editing" : "not editing"); }
    void UpdateData() override { Heard.push_back("update data"); }
};
