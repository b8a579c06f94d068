// 8-bit ANSI text <-> UTF-16 through a Windows code page, given by its number
// (1250 Central European, 1252 Western, 1251 Cyrillic, 932 Japanese, ...).
// A character the code page cannot hold becomes "?", and so does a byte
// sequence without a mapping; there is no best-fit mapping ("ő" never turns
// into "o"). As on the desktop platform, the bytes 0x80..0x9F that a code page
// leaves unassigned stand for U+0080..U+009F. Safe to call from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::locale {

// The platform's ANSI code page: the dictionary's data is Hungarian and German.
constexpr uint32_t kDefaultAnsiCodePage = 1250;
// Code page number 0 stands for the platform's ANSI code page.
constexpr uint32_t kCodePageAnsi = 0;

// Whether the code page number is known. Conversions with an unknown one
// raise LocaleError with the system's text "The parameter is incorrect.".
bool IsValidCodePage(uint32_t codePage);

std::u16string AnsiToUtf16(std::string_view ansi, uint32_t codePage = kCodePageAnsi);
std::string Utf16ToAnsi(std::u16string_view text, uint32_t codePage = kCodePageAnsi);

// For a code page of one byte per character: the UTF-16 character of every
// byte (what AnsiToUtf16 gives for it, so that converting a text byte by byte
// through the table gives what AnsiToUtf16 gives for the whole). False for a
// code page whose characters may take several bytes, or an unknown one.
bool SingleByteCharacters(uint32_t codePage, std::array<char16_t, 256>& characters);

} // namespace platform::locale
