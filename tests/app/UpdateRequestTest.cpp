// The uuencoder, the request file "update.nfo", and the updater Update.exe run
// as a real process on the files the program writes.
#include "app/UUE.h"
#include "app/UpdateRequest.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

namespace {

const QStringList kExpectedTexts = {
    "PROGRAM NAME    : Lexorda",
    "PROGRAM VERSION : 2.0.0.0",
    "PROGRAM TYPE    : Standard",
    "SERVER DIR      : anon_ftp/updatesb",
    "SERVER INF FILE : 672hls-vorlad.cfg",
    "AFTER RUN       : Vorla.exe",
    "PROXY USING     : 0",
    "PROXY HOST      : Nil",
    "PROXY USER      : Nil",
    "PROXY PASSWORD  : Nil",
    "PROXY PORT      : Nil",
    "PROXY TYPE      : Nil",
};

// Gives an empty array when the file cannot be opened, so a missing file compares the same as an
// empty one.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed QVERIFY or QCOMPARE here returns only from this helper, and the calling test records
// the failure and keeps running.
void WriteAll(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

struct TRunResult {
    // Stays -1 when the updater timed out, crashed or never started, a value none of the tests
    // expect.
    int ExitCode = -1;
    QByteArray Out;
    QByteArray Err;
};

TRunResult RunUpdater(const QStringList& arguments) {
    QProcess updater;
    // LEXORDA_BIN_DIR is a string literal joined to the name at compile time, so the updater is
    // taken from the build's binary directory.
    updater.start(QStringLiteral(LEXORDA_BIN_DIR "/Update.exe"), arguments);
    TRunResult result;
    // Waits at most ten seconds. On a timeout or an abnormal end, the outputs are left empty as
    // well.
    if (!updater.waitForFinished(10000) || updater.exitStatus() != QProcess::NormalExit)
        return result;
    result.ExitCode = updater.exitCode();
    result.Out = updater.readAllStandardOutput();
    result.Err = updater.readAllStandardError();
    return result;
}

}  // namespace

class TUpdateRequestTest : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;

    // FDir lives as long as the test object, so every test writes into one shared temporary
    // directory, and a name such as valid.nfo is overwritten each time.
    QString PathOf(const char* name) const { return FDir.filePath(QString::fromUtf8(name)); }

    // Writes a request with '`' as the fill character and returns its bytes, for tests that need a
    // known good file or a base to spoil.
    QByteArray ValidRequest() {
        WriteUpdateRequest(PathOf("valid.nfo").toStdString(), TUUEncoder('`'));
        return ReadAll(PathOf("valid.nfo"));
    }

private slots:
    void encodes_data() {
        QTest::addColumn<char>("fillChar");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("encoded");
        // A line's first character counts its bytes as 32 plus the count: '#' is 35 for three
        // bytes and '!' is 33 for one. A group short of three bytes is padded with the fill
        // character.
        QTest::newRow("three bytes") << '`' << "abc" << QByteArray("#86)C");
        QTest::newRow("one byte: two fill characters") << '`' << "a" << QByteArray("!80``");
        QTest::newRow("two bytes: one fill character") << '`' << "ab" << QByteArray("\"86(`");
        QTest::newRow("empty text: a line of length 0") << '`' << "" << QByteArray("`");
        // Each UTF-16 unit becomes one byte: é fits in a byte, while ő does not and is written as
        // '?'.
        QTest::newRow("code up to 255 is one byte") << '`' << "é" << QByteArray("!Z0``");
        QTest::newRow("code above 255 becomes ?") << '`' << "ő" << QByteArray("!/P``");
        QTest::newRow("blank as fill character") << ' ' << "a" << QByteArray("!80  ");
        // This text is 25 bytes, so the line starts with '9' (32 + 25 = 57).
        QTest::newRow("first request line") << '`' << "PROGRAM NAME    : Lexorda"
                                            << QByteArray("94%)/1U)!32!.04U%(\"`@(#H@3&5X;W)D80``");
    }

    void encodes() {
        QFETCH(char, fillChar);
        QFETCH(QString, text);
        QFETCH(QByteArray, encoded);
        QCOMPARE(QByteArray::fromStdString(TUUEncoder(fillChar).Encode(text.toStdU16String())), encoded);
    }

    void longTextIsCutIntoLinesOf63Bytes() {
        const std::u16string text(64, u'x');
        const std::string encoded = TUUEncoder('`').Encode(text);
        const std::size_t lineEnd = encoded.find("\r\n");
        QVERIFY(lineEnd != std::string::npos);
        QCOMPARE(encoded[0], '_');  // 63
        // The 64 bytes split into a full line of 63 and a line for the one byte left. The full
        // line has length character '_' (32 + 63 = 95) and 21 groups of four characters. No line
        // end follows the last line.
        QCOMPARE(lineEnd, std::size_t(1 + 4 * 21));
        QCOMPARE(encoded.substr(lineEnd + 2), std::string("!>```"));
    }

    void everyByteSurvivesEncodingAndDecoding() {
        const TUUEncoder encoder('`');
        // Lengths stop at 63 because a longer text becomes two lines joined by CR LF, which
        // DecodeLine refuses as a line end inside. The range 0 to 63 still covers each remainder
        // modulo 3.
        for (std::size_t length = 0; length <= 63; ++length) {
            std::u16string text;
            std::string bytes;
            for (std::size_t i = 0; i < length; ++i) {
                // Spreads the byte values over the full range. For length 2, the bytes are 22 and
                // 59.
                const unsigned char byte = static_cast<unsigned char>((i * 37 + length * 11) & 0xFF);
                text.push_back(byte);
                bytes.push_back(static_cast<char>(byte));
            }
            const std::optional<std::string> decoded = encoder.DecodeLine(encoder.Encode(text));
            QVERIFY2(decoded.has_value(), qPrintable(QString::number(length)));
            QCOMPARE(*decoded, bytes);
        }
    }

    void malformedLinesAreRejected_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("group missing a character") << QByteArray("#86)");
        QTest::newRow("character beyond the count") << QByteArray("#86)C!");
        QTest::newRow("character outside the alphabet") << QByteArray("#86~C");
        QTest::newRow("length character outside the alphabet") << QByteArray("a80``");
        QTest::newRow("line end inside") << QByteArray("!8\r\n0");
    }

    void malformedLinesAreRejected() {
        QFETCH(QByteArray, line);
        QVERIFY(!TUUEncoder('`').DecodeLine(line.toStdString()).has_value());
    }

    void requestWrittenTwiceHasTwelveCrLfLinesInOrder() {
        const QString path = PathOf("update.nfo");
        // Writing a longer file first shows that writing truncates: leftover x bytes would add to
        // the content and break the counts below.
        WriteAll(path, QByteArray(5000, 'x'));  // an older, longer file
        WriteUpdateRequest(path.toStdString(), TUUEncoder('`'));
        WriteUpdateRequest(path.toStdString(), TUUEncoder('`'));

        const QByteArray content = ReadAll(path);
        QVERIFY(content.endsWith("\r\n"));
        // Exactly twelve CR LF pairs and twelve of each character mean there is no bare CR or LF.
        // It also means the second write replaced the first rather than appending to 24 lines.
        QCOMPARE(content.count("\r\n"), 12);
        QCOMPARE(content.count('\r'), 12);
        QCOMPARE(content.count('\n'), 12);
        QVERIFY(content.startsWith('9'));  // 25 bytes in the first text

        // Splitting on LF leaves an empty element after the final line end. chopped(1) then
        // removes each line's CR before decoding.
        QList<QByteArray> lines = content.split('\n');
        lines.removeLast();  // what follows the last line end
        QStringList decoded;
        for (const QByteArray& line : lines) {
            const std::optional<std::string> bytes = TUUEncoder('`').DecodeLine(line.chopped(1).toStdString());
            QVERIFY(bytes.has_value());
            // fromLatin1 maps each decoded byte to the character of that code, matching the
            // one-byte-per-unit encoding.
            decoded << QString::fromLatin1(QByteArray::fromStdString(*bytes));
        }
        QCOMPARE(decoded, kExpectedTexts);
    }

    void failedWriteRaisesTheInOutError_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("errorCode");
        QTest::newRow("a directory in its place") << "taken" << EISDIR;
        QTest::newRow("directory does not exist") << "missing/update.nfo" << ENOENT;
    }

    void failedWriteRaisesTheInOutError() {
        QFETCH(QString, name);
        QFETCH(int, errorCode);
        // The directory is made for both rows, and mkpath succeeds when it already exists. In row
        // one the target is this directory, so opening it for writing fails with EISDIR. In row
        // two the parent of update.nfo is absent, giving ENOENT.
        QVERIFY(QDir(FDir.path()).mkpath(QStringLiteral("taken")));
        const std::string path = FDir.filePath(name).toStdString();
        try {
            WriteUpdateRequest(path, TUUEncoder('`'));
            QFAIL("no error raised");
        } catch (const EInOutError& error) {
            QCOMPARE(error.ErrorCode(), errorCode);
            QCOMPARE(QString::fromStdU16String(error.Message()),
                     QStringLiteral("Cannot write \"%1\": %2").arg(QString::fromStdString(path), strerror(errorCode)));
        }
    }

    void updaterPrintsTheTwelveTexts() {
        ValidRequest();
        const TRunResult run = RunUpdater({PathOf("valid.nfo")});
        QCOMPARE(run.ExitCode, 0);
        // The updater prints each decoded text on its own LF-terminated line and writes nothing to
        // standard error.
        QCOMPARE(QString::fromLatin1(run.Out), kExpectedTexts.join('\n') + '\n');
        QCOMPARE(run.Err, QByteArray());
    }

    void updaterRefusesWhatIsNoRequest_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        const QByteArray valid = ValidRequest();
        // The offset just past the first CR LF, where the second line's length character stands.
        const qsizetype secondLine = valid.indexOf("\r\n") + 2;
        QTest::newRow("eleven lines") << valid.mid(secondLine) << "it has 11 lines instead of 12";
        QTest::newRow("thirteen lines") << valid + "!80``\r\n" << "it has 13 lines instead of 12";
        QTest::newRow("empty file") << QByteArray() << "it has 0 lines instead of 12";
        QTest::newRow("lines end in LF only") << QByteArray(valid).replace("\r\n", "\n") << "line 1 does not end in CR LF";
        QTest::newRow("last line without its end") << valid.chopped(2) << "line 12 does not end in CR LF";
        // Putting '~', which is outside the alphabet, in place of the second line's length
        // character makes that line fail to decode.
        QTest::newRow("line not uuencoded") << QByteArray(valid).replace(secondLine, 1, "~")
                                            << "line 2 is not uuencoded";
    }

    void updaterRefusesWhatIsNoRequest() {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        WriteAll(PathOf("bad.nfo"), content);
        const TRunResult run = RunUpdater({PathOf("bad.nfo")});
        QCOMPARE(run.ExitCode, 1);
        QCOMPARE(run.Out, QByteArray());
        QCOMPARE(QString::fromUtf8(run.Err),
                 QStringLiteral("Update.exe: \"%1\" is not an update request: %2\n").arg(PathOf("bad.nfo"), message));
    }

    void updaterNeedsAReadableRequestFile() {
        // An unreadable file exits with 1 and the system's error text. Running with no argument at
        // all exits with 2 and a usage line.
        const TRunResult missing = RunUpdater({PathOf("none.nfo")});
        QCOMPARE(missing.ExitCode, 1);
        QCOMPARE(QString::fromUtf8(missing.Err),
                 QStringLiteral("Update.exe: cannot read \"%1\": No such file or directory\n").arg(PathOf("none.nfo")));

        const TRunResult noArgument = RunUpdater({});
        QCOMPARE(noArgument.ExitCode, 2);
        QVERIFY(noArgument.Err.startsWith("usage: Update.exe REQUESTFILE"));
    }
};

int RunUpdateRequestTests(int argc, char** argv) {
    TUpdateRequestTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "UpdateRequestTest.moc"
