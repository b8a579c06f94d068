#include "platform/locale/LocaleError.h"

#include <string>

namespace platform::locale {

// Formats the id in decimal, e.g. "Locale 9999 is not supported", and keeps it for LocaleId().
UnsupportedLocaleError::UnsupportedLocaleError(uint32_t localeId)
    : LocaleError("Locale " + std::to_string(localeId) + " is not supported"),
      FLocaleId(localeId)
{
}

} // namespace platform::locale
