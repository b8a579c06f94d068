// Stands in for the desktop while it lives: every address opened through
// QDesktopServices with one of the given schemes is recorded instead of being
// handed to a mail program, browser or viewer.
#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

class TUrlRecorder : public QObject {
    Q_OBJECT

public:
    explicit TUrlRecorder(QStringList schemes) : FSchemes(std::move(schemes)) {
        for (const QString& scheme : FSchemes)
            QDesktopServices::setUrlHandler(scheme, this, "Open");
    }
    ~TUrlRecorder() override {
        for (const QString& scheme : FSchemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }

    QList<QUrl> Opened;

public slots:
    void Open(const QUrl& url) { Opened.append(url); }

private:
    QStringList FSchemes;
};
