// Float texts keep "." as the decimal separator under a process locale that
// writes "," (the application sets the Hungarian one). The Hungarian locale is
// compiled into a temporary directory from the system's locale sources
// (Debian package "locales", installed by scripts/install-deps.sh).
#include "engine/expr/TdbDataText.h"
#include "tests/platform/os/TempDir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>
#include <string>

namespace {

// The locale, made current for this thread, until the object goes.
class HungarianLocale {
public:
    HungarianLocale() {
        const std::string command = "localedef -i hu_HU -f UTF-8 " + FDir.File("hu_HU.UTF-8") +
                                    " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return;
        ::setenv("LOCPATH", FDir.Path().c_str(), 1);
        FLocale = ::newlocale(LC_ALL_MASK, "hu_HU.UTF-8", nullptr);
        ::unsetenv("LOCPATH");
        if (FLocale) FPrevious = ::uselocale(FLocale);
    }
    ~HungarianLocale() {
        if (!FLocale) return;
        ::uselocale(FPrevious);
        ::freelocale(FLocale);
    }
    bool Active() const { return FLocale != nullptr; }
    std::string DecimalSeparator() const { return ::nl_langinfo(RADIXCHAR); }

private:
    TempDir FDir;
    locale_t FLocale = nullptr;
    locale_t FPrevious = nullptr;
};

std::string Ascii(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

TEST(FloatText, PointAsSeparatorUnderACommaLocale) {
    HungarianLocale hungarian;
    ASSERT_TRUE(hungarian.Active()) << "hu_HU cannot be compiled: run scripts/install-deps.sh";
    ASSERT_EQ(hungarian.DecimalSeparator(), ",");
    for (double number : {2.25, -0.5, 1.5e-7, 1.25e17}) {
        const std::u16string text = FloatText(number);
        EXPECT_EQ(Ascii(text).find(','), std::string::npos) << Ascii(text);
        ASSERT_TRUE(ParseFloatText(text).has_value()) << Ascii(text);
        EXPECT_DOUBLE_EQ(*ParseFloatText(text), number);
    }
    EXPECT_EQ(Ascii(FloatText(2.25)), "2.25");
}

} // namespace
