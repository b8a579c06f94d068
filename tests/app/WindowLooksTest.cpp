// The search and filter windows as a user sees and drives them: the colours
// and fonts of their texts as the program's named style leaves them (a rule
// of the style sheet that recoloured a label or an input would show here),
// and Enter on a focused button pressing it.
#include "app/Startup.h"
#include "app/Unit1.h"
#include "app/Unit5.h"
#include "app/Unit6.h"
#include "app/Unit8.h"

#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QColor kNavy(0x00, 0x00, 0x80);
const QColor kPurple(0x80, 0x00, 0x80);
const QColor kTeal(0x00, 0x80, 0x80);
const QColor kBlue(0x00, 0x00, 0xFF);

}  // namespace

class TWindowLooksTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TForm1> FForm1;
    TForm5* FForm5 = nullptr;
    TForm8* FForm8 = nullptr;
    TForm6* FForm6 = nullptr;

private slots:
    void initTestCase() {
        PrepareApplication();
        // The windows as the program creates them; no table is opened.
        FForm1 = std::make_unique<TForm1>();
        FForm6 = new TForm6(FForm1.get());
        FForm5 = new TForm5(*FForm1);
        FForm8 = new TForm8(*FForm1);
    }

    void cleanupTestCase() { FForm1.reset(); }

    void textsHaveTheirColoursAndFonts_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("role");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<bool>("bold");
        const int text = QPalette::Text;
        const int label = QPalette::WindowText;
        for (const char* window : {"Form5", "Form8"}) {
            QTest::addRow("%s search text", window) << window << "Edit1" << text << kTeal << false;
            QTest::addRow("%s Leírás", window) << window << "Label1" << label << kNavy << true;
        }
        QTest::newRow("filter Szűrés") << "Form6" << "Label1" << label << kNavy << false;
        QTest::newRow("filter row 1.") << "Form6" << "Label3" << label << kPurple << true;
        QTest::newRow("filter row 2.") << "Form6" << "Label4" << label << kPurple << true;
        QTest::newRow("filter condition") << "Form6" << "Memo1" << text << kBlue << true;
    }

    void textsHaveTheirColoursAndFonts() {
        QFETCH(QString, window);
        QFETCH(QString, control);
        QFETCH(int, role);
        QFETCH(QColor, colour);
        QFETCH(bool, bold);
        QWidget* form = window == QLatin1String("Form5")   ? static_cast<QWidget*>(FForm5)
                        : window == QLatin1String("Form8") ? static_cast<QWidget*>(FForm8)
                                                           : static_cast<QWidget*>(FForm6);
        auto* widget = form->findChild<QWidget*>(control);
        QVERIFY(widget);
        form->ensurePolished();
        widget->ensurePolished();
        QCOMPARE(widget->palette().color(QPalette::Active, static_cast<QPalette::ColorRole>(role)), colour);
        QCOMPARE(widget->font().bold(), bold);
    }

    // The condition memo: bold blue on the colour of information tips, no border.
    void theConditionMemoLooksLikeATip() {
        FForm6->ensurePolished();
        FForm6->Memo1->ensurePolished();
        QCOMPARE(FForm6->Memo1->palette().color(QPalette::Base), FForm6->palette().color(QPalette::ToolTipBase));
        QCOMPARE(FForm6->Memo1->frameShape(), QFrame::NoFrame);
    }

    // Enter on a focused button presses it; Enter in the search text still
    // only moves the focus on.
    void enterPressesTheFocusedButton() {
        FForm6->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm6));
        FForm6->ComboBox1->setEditText(QStringLiteral("Német"));
        FForm6->Edit1->setText(QStringLiteral("alma"));
        FForm6->BitBtn3->setFocus();
        QTest::keyClick(FForm6->BitBtn3, Qt::Key_Return);
        QCOMPARE(FForm6->ComboBox1->currentText(), QString());
        QCOMPARE(FForm6->Edit1->text(), QString());
        QVERIFY(FForm6->isVisible());
        FForm6->BitBtn1->setFocus();
        QTest::keyClick(FForm6->BitBtn1, Qt::Key_Enter);
        QTRY_VERIFY(!FForm6->isVisible());

        // The dictionary of the working directory, as the main window opens it.
        FForm1->Table1.Open();
        FForm5->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm5));
        FForm5->Edit1->setFocus();
        QTest::keyClick(FForm5->Edit1, Qt::Key_Return);
        QVERIFY(FForm5->isVisible());
        FForm5->BitBtn1->setFocus();
        QTest::keyClick(FForm5->BitBtn1, Qt::Key_Return);
        QTRY_VERIFY(!FForm5->isVisible());
    }
};

int RunWindowLooksTests(int argc, char** argv) {
    TWindowLooksTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WindowLooksTest.moc"
