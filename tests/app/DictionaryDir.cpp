/*
 * Builds dictionary tables for the window tests by writing a word list next to a folder and
 * running the lexorda-admin tool on it, then copies the finished files wherever a test needs them.
 * A shared template table is built lazily on first use inside a temporary folder that lives for
 * the whole run, so each later request is only a file copy.
 */
#include "DictionaryDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <stdexcept>

namespace {

void RunAdmin(const QStringList& args) {
    QProcess admin;
    // The tool's path is fixed at build time through LEXORDA_BIN_DIR.
    admin.start(QStringLiteral(LEXORDA_BIN_DIR "/lexorda-admin"), args);
    // A run that outlasts two minutes counts as a failure just like a nonzero exit code.
    if (!admin.waitForFinished(120000) || admin.exitCode() != 0)
        throw std::runtime_error("lexorda-admin failed: " + args.join(' ').toStdString());
}

const QTemporaryDir& Template() {
    static QTemporaryDir dir;
    // The initializer runs only on the first call, so MakeDictionary runs at most once per
    // process; an exception there leaves it to be tried again on the next call.
    static const bool made = [] {
        MakeDictionary(dir.filePath(QStringLiteral("tables")),
                       "DEU\tHUN\tLEIR\nHaus\th\xc3\xa1z\tf\xc5\x91n\xc3\xa9v\nStra\xc3\x9f" "e\tutca\tf\xc5\x91n\xc3\xa9v\n");
        return true;
    }();
    (void)made;
    return dir;
}

}  // namespace

void MakeDictionary(const QString& tables, const QByteArray& words, bool collated) {
    const QString list = tables + QStringLiteral(".tsv");
    QFile file(list);
    if (!file.open(QIODevice::WriteOnly) || file.write(words) != words.size())
        throw std::runtime_error("cannot write " + list.toStdString());
    file.close();
    QStringList create{QStringLiteral("create-dictionary"), tables};
    if (collated)
        create << QStringLiteral("--collation") << QStringLiteral("DEU:German") << QStringLiteral("--collation")
               << QStringLiteral("HUN:Hungarian");
    RunAdmin(create);
    // The import runs only after create-dictionary has succeeded, because RunAdmin throws on any
    // failure.
    RunAdmin({QStringLiteral("import"), tables + QStringLiteral("/Deu_Hun"), list});
}

bool CopyFiles(const QString& from, const QString& to) {
    const QDir source(from);
    for (const QString& name : source.entryList(QDir::Files))
        if (!QFile::copy(source.filePath(name), QDir(to).filePath(name)))
            return false;
    return true;
}

void CopyDictionaryInto(const QString& dir) {
    CopyFiles(Template().filePath(QStringLiteral("tables")), dir);
}
