#include "app/Startup.h"

#include "platform/ui/NamedStyles.h"

#include <QApplication>
#include <QIcon>

void LoadProgramResources() {
    static const bool loaded = [] {
        Q_INIT_RESOURCE(lexorda);
        return true;
    }();
    (void)loaded;
}

void PrepareApplication() {
    LoadProgramResources();
    const QString styleName = QStringLiteral("Iceberg Classico");
    RegisterNamedStyle(styleName, QStringLiteral(":/lexorda/IcebergClassico.qss"));
    ApplyNamedStyle(styleName);
    // The application title: the task bar and the caption of the error box.
    QCoreApplication::setApplicationName(QStringLiteral("Lexorda"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/lexorda/Lexorda.png")));
}
