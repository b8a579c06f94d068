// The figures of the about window, checked against what the kernel itself
// publishes in /proc.
#include "app/SystemFigures.h"

#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QtTest>

namespace {

// The value of "Key : value" in a /proc file, the first occurrence.
QString ProcValue(const char* path, const QString& key) {
    // A missing or unreadable /proc file gives an empty string, so the comparisons that use it
    // fail instead of the test stopping.
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    // The key is escaped so it matches literally, and a colon must follow it after optional
    // spaces, so "model" does not match the "model name" line; MultilineOption lets ^ and $ match
    // at every line of the file.
    const QRegularExpression line(QStringLiteral("^%1\\s*:\\s*(.*)$").arg(QRegularExpression::escape(key)),
                                  QRegularExpression::MultilineOption);
    // With no match, captured(1) is empty; in /proc/cpuinfo the first match is the first
    // processor's block.
    return line.match(QString::fromUtf8(file.readAll())).captured(1).trimmed();
}

}  // namespace

class TSystemFiguresTest : public QObject {
    Q_OBJECT

private slots:
    void operatingSystemText_data() {
        QTest::addColumn<QString>("release");
        QTest::addColumn<QString>("text");
        // Only the first three numbers of the release are kept, in parentheses, two spaces after
        // the system name; missing numbers become 0, as the rows below show.
        QTest::newRow("distribution kernel") << "6.1.0-18-amd64" << "Linux  (6.1.0)";
        QTest::newRow("four numbers") << "5.15.153.1-microsoft-standard" << "Linux  (5.15.153)";
        QTest::newRow("two numbers") << "6.8" << "Linux  (6.8.0)";
        QTest::newRow("numbers run into text") << "4.19rc1" << "Linux  (4.19.0)";
        QTest::newRow("no numbers") << "custom" << "Linux  (0.0.0)";
    }

    void operatingSystemText() {
        QFETCH(QString, release);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(OperatingSystemText("Linux", release.toStdString())), text);
    }

    void runningKernelIsNamedWithItsVersion() {
        const QString text = QString::fromStdString(OperatingSystemText());
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^Linux  \\((\\d+\\.\\d+\\.\\d+)\\)$")).match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        QVERIFY2(QSysInfo::kernelVersion().startsWith(match.captured(1)), qPrintable(QSysInfo::kernelVersion()));
    }

    void memoryLoadPercent_data() {
        QTest::addColumn<qulonglong>("total");
        QTest::addColumn<qulonglong>("available");
        QTest::addColumn<uint>("percent");
        QTest::newRow("a quarter available") << 1000ull << 250ull << 75u;
        // Rounded, not truncated: 2 of 3 in use is 66.67 percent, which gives 67.
        QTest::newRow("rounded to the nearest") << 3ull << 1ull << 67u;
        QTest::newRow("all available") << 1000ull << 1000ull << 0u;
        QTest::newRow("none available") << 1000ull << 0ull << 100u;
        // Available beyond the total counts as no load, and a total of 0 is expected to give 0.
        QTest::newRow("more available than installed") << 1000ull << 2000ull << 0u;
        QTest::newRow("nothing known") << 0ull << 0ull << 0u;
        // 64 GiB installed with 16 GiB available is 75 percent, with sizes past 32 bits.
        QTest::newRow("beyond 32 bits") << (64ull << 30) << (16ull << 30) << 75u;
    }

    void memoryLoadPercent() {
        QFETCH(qulonglong, total);
        QFETCH(qulonglong, available);
        QFETCH(uint, percent);
        QCOMPARE(MemoryLoadPercent(total, available), percent);
    }

    void memoryStatusIsTheKernelsFigure() {
        const TMemoryStatus status = QueryMemoryStatus();
        // /proc/meminfo counts in kB of 1024 bytes, so TotalBytes / 1024 followed by " kB" must
        // equal the MemTotal text.
        QCOMPARE(QString::number(status.TotalBytes / 1024) + QStringLiteral(" kB"),
                 ProcValue("/proc/meminfo", QStringLiteral("MemTotal")));
        // A running system is taken to use some memory but not all of it, so both 0 and 100 fail.
        QVERIFY(status.LoadPercent > 0 && status.LoadPercent < 100);
    }

    void processorIdIsTypeAndModelStepping() {
#if defined(__x86_64__)
        const TProcessorId id = QueryProcessorId();
        QCOMPARE(id.Type, 8664u);
        const uint model = ProcValue("/proc/cpuinfo", QStringLiteral("model")).toUInt();
        const uint stepping = ProcValue("/proc/cpuinfo", QStringLiteral("stepping")).toUInt();
        // Model and stepping are packed into one number; for example, model 158 and stepping 10
        // give 158 * 256 + 10 = 40458.
        QCOMPARE(id.Revision, model * 256 + stepping);
        QCOMPARE(QString::fromStdString(ProcessorText(id)),
                 QStringLiteral("8664  Rev. %1").arg(model * 256 + stepping));
#else
        QSKIP("processor identification numbers are read on x86 only");
#endif
    }

    void processorClockIsPlausible() {
#if defined(__x86_64__) || defined(__i386__)
        const double mhz = MeasureProcessorMHz();
        // Any figure between 100 and 10000 MHz passes, since a measured clock varies from run to
        // run.
        QVERIFY2(mhz > 100 && mhz < 10000, qPrintable(QString::number(mhz)));
#else
        QSKIP("the time-stamp counter is read on x86 only");
#endif
    }
};

int RunSystemFiguresTests(int argc, char** argv) {
    TSystemFiguresTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SystemFiguresTest.moc"
