/*
 * Converts field values to and from the escaped TSV form and splits a line into its fields.
 * EscapeTsv works on UTF-16 text and returns UTF-8. UnescapeTsv reverses it, except that every
 * line break comes back as CR LF.
 */
#include "tools/admin/TsvText.h"

#include "engine/core/dwUtils.h"

std::string EscapeTsv(std::u16string_view text) {
    std::u16string result;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\t') {
            result += u"\\t";
        } else if (c == u'\\') {
            result += u"\\\\";
        } else if (c == u'\r' || c == u'\n') {
            // A CR LF pair is consumed as one break, so it becomes a single \n rather than two.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            result += u"\\n";
        } else {
            result += c;
        }
    }
    return Utf16ToUtf8(result);
}

std::optional<std::u16string> UnescapeTsv(std::u16string_view field) {
    std::u16string value;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != u'\\') {
            value += field[i];
            continue;
        }
        // A backslash as the last character leaves an incomplete escape, so the whole field is
        // refused.
        if (++i >= field.size()) return std::nullopt;
        switch (field[i]) {
        case u't': value += u'\t'; break;
        case u'n': value += u"\r\n"; break;
        case u'\\': value += u'\\'; break;
        default: return std::nullopt;
        }
    }
    return value;
}

std::vector<std::u16string_view> SplitTsvLine(std::u16string_view line) {
    std::vector<std::u16string_view> fields;
    size_t start = 0;
    // Each tab ends a field, and the text after the last tab is always added. So "a\t\tb" gives
    // three fields with an empty middle one, and an empty line gives one empty field.
    for (size_t end; (end = line.find(u'\t', start)) != std::u16string_view::npos; start = end + 1)
        fields.push_back(line.substr(start, end - start));
    fields.push_back(line.substr(start));
    return fields;
}
