/*
 * Stores column definitions in the order they are added and numbers each from 1 by its place.
 * Finds them by name with a case-insensitive match limited to ASCII letters.
 */
#include "platform/dataset/FieldDefs.h"

bool SameFieldName(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size())
        return false;
    // Only a to z are folded: "id" matches "ID", but any other letter must match exactly.
    auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i]))
            return false;
    return true;
}

TFieldDef& TFieldDefs::Add(const std::u16string& name, TFieldType dataType, int size, bool required) {
    TFieldDef def;
    def.Name = name;
    def.DataType = dataType;
    def.Size = size;
    def.Required = required;
    def.FieldNo = Count() + 1;
    FItems.push_back(def);
    return FItems.back();
}

int TFieldDefs::IndexOf(const std::u16string& name) const {
    for (int i = 0; i < Count(); ++i)
        if (SameFieldName(FItems[static_cast<size_t>(i)].Name, name))
            return i;
    return -1;
}

const TFieldDef* TFieldDefs::Find(const std::u16string& name) const {
    const int index = IndexOf(name);
    // The pointer points into the vector, so a later Add or Clear can leave it dangling.
    return index < 0 ? nullptr : &FItems[static_cast<size_t>(index)];
}
