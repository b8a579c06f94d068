// The failure of a locale service: an unknown code page or a locale the
// system cannot serve. The text is UTF-8.
#pragma once

#include <stdexcept>

namespace platform::locale {

class LocaleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace platform::locale
