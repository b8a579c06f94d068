/*
 * Converts between code-page bytes and UTF-16 through ICU converters, each set to write "?" for
 * anything unmappable. Converters and, for single-byte code pages, lookup tables are built on
 * first use per thread and kept in thread_local maps, with the ANSI number 0 folded to the default
 * first. Each conversion tries the tables and falls back to the converter for the whole text when
 * a byte or character is outside them, so results match the converter either way.
 */
#include "platform/locale/CodePages.h"

#include "platform/locale/LocaleError.h"
#include "platform/os/Errors.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <array>
#include <map>
#include <memory>

namespace platform::locale {

namespace {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Unmappable characters and undefined bytes both become one "?".
void QuestionMarkFromUnicode(const void*, UConverterFromUnicodeArgs* args, const UChar*,
                             int32_t, UChar32, UConverterCallbackReason reason, UErrorCode* err)
{
    // Reset, close and clone calls carry no error and are left alone; only unassigned, illegal and
    // irregular input is substituted.
    if (reason > UCNV_IRREGULAR)
        return;
    *err = U_ZERO_ERROR;
    // Clearing err marks the error handled, so conversion goes on after the written "?".
    ucnv_cbFromUWriteBytes(args, "?", 1, 0, err);
}

void QuestionMarkToUnicode(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                           UConverterCallbackReason reason, UErrorCode* err)
{
    if (reason > UCNV_IRREGULAR)
        return;
    *err = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, u"?", 1, 0, err);
}

ConverterPtr OpenNamed(const std::string& name)
{
    UErrorCode err = U_ZERO_ERROR;
    ConverterPtr converter(ucnv_open(name.c_str(), &err));
    if (U_FAILURE(err))
        return nullptr;
    ucnv_setFromUCallBack(converter.get(), QuestionMarkFromUnicode, nullptr, nullptr, nullptr,
                          &err);
    ucnv_setToUCallBack(converter.get(), QuestionMarkToUnicode, nullptr, nullptr, nullptr, &err);
    // A converter whose callbacks could not be set is dropped, so any converter handed out
    // substitutes.
    return U_SUCCESS(err) ? std::move(converter) : nullptr;
}

ConverterPtr OpenConverter(uint32_t codePage)
{
    // For example 1250 is tried as windows-1250, then as cp1250.
    const std::string number = std::to_string(codePage);
    if (ConverterPtr converter = OpenNamed("windows-" + number))
        return converter;
    if (ConverterPtr converter = OpenNamed("cp" + number))
        return converter;
    if (codePage == 28591)  // ISO 8859-1 has no numbered name of its own
        return OpenNamed("ISO-8859-1");
    return nullptr;
}

// Converters keep state while they work, so each thread has its own; opening
// one is costly, so they are kept for the thread's life. A failed lookup is
// kept too (as null) so that bad numbers stay cheap to refuse.
UConverter* ConverterFor(uint32_t codePage)
{
    if (codePage == kCodePageAnsi)
        codePage = kDefaultAnsiCodePage;
    thread_local std::map<uint32_t, ConverterPtr> converters;
    auto found = converters.find(codePage);
    if (found == converters.end())
        found = converters.emplace(codePage, OpenConverter(codePage)).first;
    return found->second.get();
}

UConverter* RequireConverter(uint32_t codePage)
{
    UConverter* converter = ConverterFor(codePage);
    // The text comes from the OS error table, not from ICU.
    if (!converter)
        throw LocaleError(os::GetErrorMessage(os::kErrorInvalidParameter));
    return converter;
}

void RaiseOnFailure(UErrorCode err)
{
    // Only failures throw; warnings such as an unterminated result pass. The message is ICU's
    // error code name.
    if (U_FAILURE(err))
        throw LocaleError(u_errorName(err));
}

// A single-byte code page as two tables read from its converter once, so that
// texts convert without a converter call each: a byte's character (0 where the
// converter maps the byte to nothing of its own) and a character's byte (-1
// where the character is not the round trip of exactly one byte). A text with
// anything the tables do not cover goes through the converter, so the result
// is always the converter's.
struct SingleByteTables {
    std::array<char16_t, 256> toUnicode{};
    std::array<int16_t, 65536> fromUnicode{};
};

std::unique_ptr<SingleByteTables> MakeSingleByteTables(UConverter* converter)
{
    // Multibyte code pages get no tables; TablesFor then stores null and every text goes through
    // the converter.
    if (ucnv_getMaxCharSize(converter) != 1)
        return nullptr;
    auto tables = std::make_unique<SingleByteTables>();
    // -1 everywhere first, so characters no byte reaches stay outside the tables.
    tables->fromUnicode.fill(-1);
    for (int byte = 0; byte < 256; ++byte) {
        const char in = static_cast<char>(byte);
        UChar out[4] = {};
        UErrorCode err = U_ZERO_ERROR;
        const int32_t length = ucnv_toUChars(converter, out, 4, &in, 1, &err);
        // The "?" callback hides undefined bytes, so a "?" from any byte but "?" itself means no
        // mapping.
        if (U_FAILURE(err) || length != 1 || (out[0] == u'?' && byte != '?'))
            continue;  // undefined: the converter's substitute
        char back[4] = {};
        err = U_ZERO_ERROR;
        const int32_t backLength = ucnv_fromUChars(converter, back, 4, out, 1, &err);
        // Only characters that convert back to the very byte they came from enter either table.
        if (U_FAILURE(err) || backLength != 1 || static_cast<unsigned char>(back[0]) != byte)
            continue;
        tables->toUnicode[static_cast<size_t>(byte)] = out[0];
        tables->fromUnicode[out[0]] = static_cast<int16_t>(byte);
    }
    // Clears whatever state the probe conversions left in the shared per-thread converter.
    ucnv_reset(converter);
    return tables;
}

const SingleByteTables* TablesFor(uint32_t codePage)
{
    if (codePage == kCodePageAnsi)
        codePage = kDefaultAnsiCodePage;
    thread_local std::map<uint32_t, std::unique_ptr<SingleByteTables>> tables;
    auto found = tables.find(codePage);
    if (found == tables.end()) {
        UConverter* converter = ConverterFor(codePage);
        found = tables.emplace(codePage, converter ? MakeSingleByteTables(converter) : nullptr).first;
    }
    return found->second.get();
}

} // namespace

bool IsValidCodePage(uint32_t codePage)
{
    return ConverterFor(codePage) != nullptr;
}

std::u16string AnsiToUtf16(std::string_view ansi, uint32_t codePage)
{
    if (const SingleByteTables* tables = TablesFor(codePage)) {
        std::u16string text(ansi.size(), u'\0');
        size_t i = 0;
        for (; i < ansi.size(); ++i) {
            const unsigned char byte = static_cast<unsigned char>(ansi[i]);
            const char16_t c = tables->toUnicode[byte];
            // Byte 0 always reads as U+0000 here; any other byte whose entry is 0 is unknown to
            // the tables, and the partial result is dropped for the converter.
            if (c == 0 && byte != 0)
                break;
            text[i] = c;
        }
        if (i == ansi.size())
            return text;
    }
    UConverter* converter = RequireConverter(codePage);
    // One unit per byte plus a terminator is tried first; on U_BUFFER_OVERFLOW_ERROR length holds
    // the size needed and the call is redone.
    std::u16string text(ansi.size() + 1, u'\0');
    UErrorCode err = U_ZERO_ERROR;
    int32_t length = ucnv_toUChars(converter, text.data(), static_cast<int32_t>(text.size()),
                                   ansi.data(), static_cast<int32_t>(ansi.size()), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        text.assign(static_cast<size_t>(length) + 1, u'\0');
        err = U_ZERO_ERROR;
        length = ucnv_toUChars(converter, text.data(), static_cast<int32_t>(text.size()),
                               ansi.data(), static_cast<int32_t>(ansi.size()), &err);
    }
    RaiseOnFailure(err);
    text.resize(static_cast<size_t>(length));
    return text;
}

std::string Utf16ToAnsi(std::u16string_view text, uint32_t codePage)
{
    if (const SingleByteTables* tables = TablesFor(codePage)) {
        std::string ansi(text.size(), '\0');
        size_t i = 0;
        for (; i < text.size(); ++i) {
            // Surrogates and characters without a single-byte round trip read -1 and send the text
            // to the converter.
            const int16_t byte = tables->fromUnicode[text[i]];
            if (byte < 0)
                break;
            ansi[i] = static_cast<char>(byte);
        }
        if (i == text.size())
            return ansi;
    }
    UConverter* converter = RequireConverter(codePage);
    const int32_t sourceLength = static_cast<int32_t>(text.size());
    // Sized for the worst case of the converter's widest character, so one call suffices; the
    // extra byte leaves room for a terminator.
    std::string ansi(
        static_cast<size_t>(UCNV_GET_MAX_BYTES_FOR_STRING(sourceLength,
                                                          ucnv_getMaxCharSize(converter))) + 1,
        '\0');
    UErrorCode err = U_ZERO_ERROR;
    const int32_t length = ucnv_fromUChars(converter, ansi.data(), static_cast<int32_t>(ansi.size()),
                                           text.data(), sourceLength, &err);
    RaiseOnFailure(err);
    ansi.resize(static_cast<size_t>(length));
    return ansi;
}

bool SingleByteCharacters(uint32_t codePage, std::array<char16_t, 256>& characters)
{
    UConverter* converter = ConverterFor(codePage);
    // Requires a minimum of one byte too, where the tables need only a maximum of one.
    if (!converter || ucnv_getMaxCharSize(converter) != 1 || ucnv_getMinCharSize(converter) != 1)
        return false;
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        // Goes through AnsiToUtf16, so an undefined byte gets "?" here just as in a whole text.
        const std::u16string text = AnsiToUtf16(std::string_view(&c, 1), codePage);
        if (text.size() != 1)
            return false;
        characters[static_cast<size_t>(byte)] = text[0];
    }
    return true;
}

} // namespace platform::locale
