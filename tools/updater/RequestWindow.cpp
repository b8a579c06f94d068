/*
 * DisplayAvailable reads only the environment, so it can run before any QApplication exists;
 * ShowRequestWindow builds a modal dialog from the texts and blocks until it is closed.
 */
#include "tools/updater/RequestWindow.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>
#include <string_view>

bool DisplayAvailable() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform) {
        const std::string_view name(platform);
        // starts_with also matches platform names that carry options after the name.
        if (name.starts_with("offscreen") || name.starts_with("minimal"))
            return false;
    }
    auto named = [](const char* variable) {
        const char* value = std::getenv(variable);
        // A variable that is set but empty counts as unset.
        return value && *value;
    };
    return named("DISPLAY") || named("WAYLAND_DISPLAY");
}

void ShowRequestWindow(const std::vector<std::string>& texts) {
    QDialog window;
    window.setWindowTitle(QStringLiteral(" Frissítés:"));

    QStringList lines;
    // Latin-1 maps each byte to one character, so any decoded byte can be shown.
    for (const std::string& text : texts)
        lines << QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    // Parenting every widget to the dialog ties their lifetime to it.
    auto* request = new QPlainTextEdit(lines.join(QLatin1Char('\n')), &window);
    request->setReadOnly(true);
    request->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    request->setMinimumSize(420, 240);

    auto* buttons = new QDialogButtonBox(&window);
    QPushButton* close = buttons->addButton(QStringLiteral("Befejezés"), QDialogButtonBox::AcceptRole);
    QObject::connect(close, &QPushButton::clicked, &window, &QDialog::accept);

    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("A program frissítési kérése:"), &window));
    layout->addWidget(request);
    layout->addWidget(buttons);
    window.exec();
}
