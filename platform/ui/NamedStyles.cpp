#include "platform/ui/NamedStyles.h"

#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QProxyStyle>
#include <QStyleFactory>

namespace {

// Fusion, except that a disabled menu item can still be highlighted, so its
// hint reaches the status bar like that of any other item.
class TMenuHintStyle : public QProxyStyle {
public:
    TMenuHintStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_Menu_AllowActiveAndDisabled)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QHash<QString, QString>& StyleSheetsByName() {
    static QHash<QString, QString> sheets;
    return sheets;
}

}  // namespace

bool RegisterNamedStyle(const QString& name, const QString& styleSheetPath) {
    QFile file(styleSheetPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    StyleSheetsByName().insert(name, QString::fromUtf8(file.readAll()));
    return true;
}

bool IsNamedStyleRegistered(const QString& name) {
    return StyleSheetsByName().contains(name);
}

bool ApplyNamedStyle(const QString& name) {
    const auto found = StyleSheetsByName().constFind(name);
    if (found == StyleSheetsByName().constEnd()) {
        // The exact text, without the error box's full stop.
        ShowMessageBox(QCoreApplication::applicationName(), QStringLiteral("Style '%1' not found").arg(name),
                       TMessageButtons::Ok, QMessageBox::Critical);
        return false;
    }
    // Fusion draws the same on every platform, so the sheet looks as designed.
    QApplication::setStyle(new TMenuHintStyle);
    qApp->setStyleSheet(*found);
    return true;
}
