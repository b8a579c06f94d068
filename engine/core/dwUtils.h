// Small utilities every engine layer uses: the exception base that carries a
// UTF-16 message, and conversion between the engine's UTF-16 text and UTF-8
// (the encoding of paths and of text handed to the operating system).
#pragma once

#include <exception>
#include <string>

// Base of every exception the engine raises. The message is engine text
// (UTF-16); what() gives it as UTF-8 for logs and test output.
class Exception : public std::exception {
public:
    explicit Exception(std::u16string message);
    const std::u16string& Message() const { return FMessage; }
    const char* what() const noexcept override { return FMessageUtf8.c_str(); }

private:
    std::u16string FMessage;
    std::string FMessageUtf8;
};

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// UTF-8 to UTF-16; a malformed byte sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
