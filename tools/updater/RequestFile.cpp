/*
 * Reads the whole request as raw bytes, splits it into CR LF-ended lines, checks that there are
 * exactly twelve, and uudecodes each one. Every failure throws ERequestFileError with the file's
 * quoted path in the message.
 */
#include "tools/updater/RequestFile.h"

#include "app/UUE.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

constexpr std::size_t kRequestLines = 12;

std::string Quoted(const std::string& path) {
    return "\"" + path + "\"";
}

}  // namespace

std::vector<std::string> ReadRequestFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw ERequestFileError("cannot read " + Quoted(path) + ": " + std::strerror(errno));
    // Binary mode keeps each CR LF intact so the split below can find it.
    const std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad())
        throw ERequestFileError("cannot read " + Quoted(path) + ": " + std::strerror(errno));

    const std::string notARequest = Quoted(path) + " is not an update request: ";
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < content.size();) {
        const std::size_t end = content.find("\r\n", start);
        if (end == std::string::npos)
            throw ERequestFileError(notARequest + "line " + std::to_string(lines.size() + 1) +
                                    " does not end in CR LF");
        lines.push_back(content.substr(start, end - start));
        start = end + 2;
    }
    if (lines.size() != kRequestLines)
        throw ERequestFileError(notARequest + "it has " + std::to_string(lines.size()) + " lines instead of " +
                                std::to_string(kRequestLines));

    const TUUEncoder decoder('`');
    std::vector<std::string> texts;
    for (const std::string& line : lines) {
        std::optional<std::string> text = decoder.DecodeLine(line);
        // texts.size() + 1 is the 1-based number of the line that failed.
        if (!text)
            throw ERequestFileError(notARequest + "line " + std::to_string(texts.size() + 1) + " is not uuencoded");
        texts.push_back(std::move(*text));
    }
    return texts;
}
