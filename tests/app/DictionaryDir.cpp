#include "DictionaryDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <stdexcept>

namespace {

void RunAdmin(const QStringList& args) {
    QProcess admin;
    admin.start(QStringLiteral(LEXORDA_BIN_DIR "/lexorda-admin"), args);
    if (!admin.waitForFinished(60000) || admin.exitCode() != 0)
        throw std::runtime_error("lexorda-admin failed: " + args.join(' ').toStdString());
}

const QTemporaryDir& Template() {
    static QTemporaryDir dir;
    static const bool made = [] {
        const QString words = dir.filePath(QStringLiteral("words.tsv"));
        QFile file(words);
        file.open(QIODevice::WriteOnly);
        file.write("DEU\tHUN\tLEIR\nHaus\th\xc3\xa1z\tf\xc5\x91n\xc3\xa9v\nStra\xc3\x9f" "e\tutca\tf\xc5\x91n\xc3\xa9v\n");
        file.close();
        const QString tables = dir.filePath(QStringLiteral("tables"));
        RunAdmin({QStringLiteral("create-dictionary"), tables, QStringLiteral("--collation"),
                  QStringLiteral("DEU:German"), QStringLiteral("--collation"), QStringLiteral("HUN:Hungarian")});
        RunAdmin({QStringLiteral("import"), tables + QStringLiteral("/Deu_Hun"), words});
        return true;
    }();
    (void)made;
    return dir;
}

}  // namespace

void CopyDictionaryInto(const QString& dir) {
    const QDir tables(Template().filePath(QStringLiteral("tables")));
    for (const QString& name : tables.entryList(QDir::Files))
        QFile::copy(tables.filePath(name), QDir(dir).filePath(name));
}
