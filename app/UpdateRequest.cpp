/*
 * Writes the updater's request file: each fixed text is uuencoded and ended by CR LF, and the
 * whole content goes out in one binary write. Open, write and close failures throw EInOutError
 * with the path and errno.
 */
#include "app/UpdateRequest.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The word on the "PROGRAM TYPE" line names the edition the server offers.
const std::vector<std::u16string> kTexts = {
    u"PROGRAM NAME    : Lexorda",
    u"PROGRAM VERSION : 2.0.0.0",
    u"PROGRAM TYPE    : Standard",
    u"SERVER DIR      : anon_ftp/updatesb",
    u"SERVER INF FILE : 672hls-vorlad.cfg",
    u"AFTER RUN       : Vorla.exe",
    u"PROXY USING     : 0",
    u"PROXY HOST      : Nil",
    u"PROXY USER      : Nil",
    u"PROXY PASSWORD  : Nil",
    u"PROXY PORT      : Nil",
    u"PROXY TYPE      : Nil",
};

std::u16string InOutErrorMessage(const std::string& fileName, int errorCode) {
    // The message adds the C library's text for the error number.
    return Utf8ToUtf16("Cannot write \"" + fileName + "\": " + std::strerror(errorCode));
}

}  // namespace

EInOutError::EInOutError(const std::string& fileName, int errorCode)
    : Exception(InOutErrorMessage(fileName, errorCode)), FErrorCode(errorCode) {}

const std::vector<std::u16string>& UpdateRequestTexts() {
    return kTexts;
}

void WriteUpdateRequest(const std::string& path, const TUUEncoder& encoder) {
    std::string content;
    for (const std::u16string& text : kTexts)
        content += encoder.Encode(text) + "\r\n";

    // Binary mode keeps the CR LF pairs as built, with no newline translation.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw EInOutError(path, errno);
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    // Saved before fclose can change errno; a close failure is reported ahead of a short write.
    const int writeError = errno;
    // Closing flushes the buffer, so a full disk may only show here.
    if (std::fclose(file) != 0)
        throw EInOutError(path, errno);
    if (!written)
        throw EInOutError(path, writeError);
}
