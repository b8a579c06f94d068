// The failures of the locale services. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace platform::locale {

// An unknown code page or a failed conversion.
class LocaleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A locale id the system does not support.
class UnsupportedLocaleError : public LocaleError {
public:
    explicit UnsupportedLocaleError(uint32_t localeId);
    uint32_t LocaleId() const { return FLocaleId; }

private:
    uint32_t FLocaleId;
};

} // namespace platform::locale
