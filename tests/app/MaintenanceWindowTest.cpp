// The maintenance window, driven offscreen with real key and mouse events on a
// real dictionary table in a fresh directory: its layout and texts, opening it
// from the menu, inserting, changing, cancelling and deleting entries in the
// grid and the memo, the record counter, and a second program editing the same
// entry. After every change the table must pass lexorda-admin check, and
// lexorda-admin (another process) must read what the window stored.
#include "BoxAnswerer.h"
#include "DictionaryDir.h"

#include "app/Startup.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/Unit5.h"
#include "app/Unit6.h"
#include "dataaccess/TdbDatabase.h"
#include "dataaccess/TdbTable.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/ui/Application.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/DBMemo.h"
#include "platform/ui/DBNavigator.h"
#include "tests/dataaccess/SecondProgram.h"

#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

namespace {

struct TAdminResult {
    int ExitCode = -1;
    QString Output;
};

TAdminResult RunAdmin(const QStringList& args) {
    QProcess admin;
    admin.start(QStringLiteral(LEXORDA_BIN_DIR "/lexorda-admin"), args);
    TAdminResult result;
    if (admin.waitForFinished(60000) && admin.exitStatus() == QProcess::NormalExit)
        result.ExitCode = admin.exitCode();
    result.Output = QString::fromUtf8(admin.readAllStandardOutput());
    return result;
}

// The dictionary's entries in DEU order as lexorda-admin reads them, one TSV
// line each (without the line of column names).
QStringList StoredEntries() {
    const TAdminResult found =
        RunAdmin({QStringLiteral("find"), QStringLiteral("Deu_Hun"), QStringLiteral("--index"), QStringLiteral("DEU"),
                  QString(), QStringLiteral("--count"), QStringLiteral("100")});
    QStringList lines = found.Output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        lines.removeFirst();
    return lines;
}

bool TableChecksClean() {
    return RunAdmin({QStringLiteral("check"), QStringLiteral("Deu_Hun")}).ExitCode == 0;
}

}  // namespace

class TMaintenanceWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<TForm1> FForm1;
    std::unique_ptr<TForm2> FForm2;
    std::unique_ptr<TForm6> FForm6;

    TTdbTable& Table() { return FForm1->Table1; }
    QString Counter() { return FForm2->Label2->text(); }
    QString Deu() { return QString::fromStdU16String(Table().FieldByName(u"DEU").AsString()); }

    void Click(TNavigateBtn button) {
        QToolButton* tool = FForm2->DBNavigator1->Button(button);
        QVERIFY2(tool->isEnabled(), "the navigator button is disabled");
        QTest::mouseClick(tool, Qt::LeftButton);
    }

    // Types the text, one key a character, into whatever has the focus (the
    // grid's editor once the first key has opened it); any letter will do.
    static void Type(const QString& text) {
        for (const QChar c : text) {
            const auto key = static_cast<Qt::Key>(c.isLetter() ? c.toUpper().unicode() : c.unicode());
            QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), key, QString(c), Qt::NoModifier);
        }
    }

    // Clicks the grid's cell (row in the buffer window).
    void ClickCell(int row, int column) {
        TDBGrid* grid = FForm2->DBGrid1;
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->CellRect(row, column).center());
    }

    // Makes the entry the grid's current row with the keys (Ctrl+Home, Down).
    bool GoToRowOf(const QString& deu) {
        TDBGrid* grid = FForm2->DBGrid1;
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
        for (int i = 0; i < 10 && Deu() != deu; ++i)
            QTest::keyClick(grid, Qt::Key_Down);
        return Deu() == deu && Table().State() == dsBrowse;
    }

    void ShowMaintenance() {
        // The dialog as the menu shows it, but without blocking the test.
        FForm2->open();
        QVERIFY(QTest::qWaitForWindowExposed(FForm2.get()));
        QVERIFY(QTest::qWaitForWindowActive(FForm2.get()));
    }

private slots:
    void initTestCase() { PrepareApplication(); }

    void init() {
        FDir = std::make_unique<QTemporaryDir>();
        CopyDictionaryInto(FDir->path());
        QDir::setCurrent(FDir->path());
        FForm1 = std::make_unique<TForm1>();
        TApplication::Instance()->SetMainForm(FForm1.get());
        FForm2 = std::make_unique<TForm2>(*FForm1, FForm1.get());
        FForm1->Form2 = FForm2.get();
        FForm6 = std::make_unique<TForm6>(FForm1.get());
        FForm1->Form6 = FForm6.get();
        FForm2->SetFilterWindow(FForm6.get());
        FForm1->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm1.get()));
        QVERIFY(Table().Active());
    }

    void cleanup() {
        if (FForm2 && FForm2->isVisible())
            FForm2->close();
        FForm6.reset();
        FForm2.reset();
        FForm1.reset();
        QDir::setCurrent(QDir::tempPath());
        FDir.reset();
    }

    void layoutTextsAndHints() {
        ShowMaintenance();
        TForm2& form = *FForm2;
        QCOMPARE(form.windowTitle(), QStringLiteral(" Adatok Karbantartása:"));
        QCOMPARE(form.size(), QSize(553, 277));
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QCOMPARE(form.frameGeometry().center(), form.screen()->availableGeometry().center());
        QVERIFY(form.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(form.Label1->text(), QStringLiteral("Tárolt rekordok száma"));
        QCOMPARE(form.Label3->text(), QStringLiteral("Leírás"));
        QVERIFY(form.Label3->font().bold());
        QCOMPARE(form.BitBtn1->text(), QStringLiteral("Befejezés"));
        QCOMPARE(form.BitBtn1->toolTip(), QStringLiteral("Befejezés !"));
        QCOMPARE(form.SpeedButton1->toolTip(), QStringLiteral("Szűrés"));
        QCOMPARE(form.SpeedButton1->statusTip(), QStringLiteral("Megjelenített adatok szűrése !"));
        QVERIFY(!form.DBNavigator1->ConfirmDelete);
        const QStringList shortHints{"Első rekord", "Előző rekord", "Következő rekord", "Utolsó rekord", "Új rekord",
                                     "Rekord törlése", "Rekord szerkesztése", "Rekord tárolása", "Elvetés", "Frissítés"};
        for (int i = 0; i < kNavigatorButtonCount; ++i) {
            QToolButton* button = form.DBNavigator1->Button(static_cast<TNavigateBtn>(i));
            QCOMPARE(button->toolTip(), shortHints[i]);
            QCOMPARE(button->statusTip(), shortHints[i] + QStringLiteral(" !"));
        }
        QCOMPARE(form.DBGrid1->ColumnCount(), 2);
        for (int i = 0; i < 2; ++i) {
            const TColumn& column = form.DBGrid1->Column(i);
            QCOMPARE(column.FieldName, i == 0 ? QStringLiteral("DEU") : QStringLiteral("HUN"));
            QCOMPARE(column.Title, i == 0 ? QStringLiteral("Német") : QStringLiteral("Magyar"));
            QCOMPARE(column.Width, 160);
            QVERIFY(column.TitleBold);
            QCOMPARE(column.TitleColor, QColor(0, 0, 128));
            QCOMPARE(column.FontColor, QColor(0, 0, 255));
        }
        QCOMPARE(form.DBMemo1->DataField(), QStringLiteral("LEIR"));
        QCOMPARE(form.DBMemo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // Shown: German order and the count of the stored records.
        QCOMPARE(Table().IndexName(), std::u16string(u"DEU"));
        QCOMPARE(Counter(), QStringLiteral("2"));
        QCOMPARE(Deu(), QStringLiteral("Haus"));
        // The exit button is first in the tab order; Enter on it closes the window.
        QCOMPARE(QApplication::focusWidget(), form.BitBtn1);
        QTest::keyClick(form.BitBtn1, Qt::Key_Return);
        QTRY_VERIFY(!form.isVisible());
        QCOMPARE(Table().IndexName(), std::u16string(u"DEU"));
    }

    void theMenuItemOpensTheWindowModally() {
        bool wasModal = false;
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(FForm2->isVisible());
            wasModal = QApplication::activeModalWidget() == FForm2.get();
            QTest::mouseClick(FForm2->BitBtn1, Qt::LeftButton);
        });
        QTest::mouseClick(FForm1->MainMenu1, Qt::LeftButton, {},
                          FForm1->MainMenu1->actionGeometry(FForm1->Mveletek1).center());
        QMenu* operations = FForm1->Mveletek1->menu<QMenu*>();
        QTRY_VERIFY(operations->isVisible());
        QTest::mouseClick(operations, Qt::LeftButton, {}, operations->actionGeometry(FForm1->Adatkarbantarts1).center());
        QTRY_VERIFY(wasModal);
        QVERIFY(!FForm2->isVisible());
    }

    // The user's whole round: insert with a description, post, change in the
    // grid and in the memo, cancel a change, delete with No and with Yes.
    void aUserMaintainsTheDictionary() {
        ShowMaintenance();
        TDBGrid* grid = FForm2->DBGrid1;
        TDBMemo* memo = FForm2->DBMemo1;
        // The exit button has the focus; Tab goes to the grid.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), grid);

        // Insert: the counter shows the stored records, the new one not yet.
        Click(nbInsert);
        QCOMPARE(Table().State(), dsInsert);
        QCOMPARE(Counter(), QStringLiteral("2"));
        Type(QStringLiteral("Größe"));
        QTest::keyClick(grid->InplaceEditor(), Qt::Key_Tab);
        Type(QStringLiteral("nagyság"));
        QTest::mouseClick(memo->viewport(), Qt::LeftButton);
        Type(QStringLiteral("első sor: ő, ű, ß"));
        QTest::keyClick(memo, Qt::Key_Return);
        Type(QStringLiteral("második sor"));
        Click(nbPost);
        QCOMPARE(Table().State(), dsBrowse);
        QCOMPARE(Counter(), QStringLiteral("3"));
        QCOMPARE(Deu(), QStringLiteral("Größe"));
        QVERIFY(TableChecksClean());
        // The memo's line break is stored as CR LF (which the TSV shows as \n).
        QCOMPARE(Table().FieldByName(u"LEIR").AsString(), std::u16string(u"első sor: ő, ű, ß\r\nmásodik sor"));
        QCOMPARE(StoredEntries().value(0), QStringLiteral("Größe\tnagyság\telső sor: ő, ű, ß\\nmásodik sor"));

        // Find it with the German search: the window stands on it and shows
        // its description.
        QTest::mouseClick(FForm2->BitBtn1, Qt::LeftButton);
        QTRY_VERIFY(!FForm2->isVisible());
        TForm5 form5(*FForm1);
        form5.open();
        QVERIFY(QTest::qWaitForWindowExposed(&form5));
        form5.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &form5);
        form5.Edit1->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), form5.Edit1);
        Type(QStringLiteral("Grö"));
        QCOMPARE(Deu(), QStringLiteral("Größe"));
        QCOMPARE(form5.DBMemo1->toPlainText(), QStringLiteral("első sor: ő, ű, ß\nmásodik sor"));
        QTest::mouseClick(form5.BitBtn1, Qt::LeftButton);
        QTRY_VERIFY(!form5.isVisible());
        ShowMaintenance();
        QCOMPARE(Counter(), QStringLiteral("3"));

        // Change a term in the grid: typing replaces the cell, Down posts.
        QVERIFY(GoToRowOf(QStringLiteral("Haus")));
        QTest::keyClick(grid, Qt::Key_Right);
        Type(QStringLiteral("házikó"));
        QTest::keyClick(grid->InplaceEditor(), Qt::Key_Return);
        QCOMPARE(Table().State(), dsBrowse);
        QVERIFY(TableChecksClean());
        QVERIFY(StoredEntries().contains(QStringLiteral("Haus\tházikó\tfőnév")));

        // Change the description in the memo and post with the navigator.
        QTest::mouseClick(memo->viewport(), Qt::LeftButton);
        QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
        Type(QStringLiteral(", épület"));
        QCOMPARE(Table().State(), dsEdit);
        Click(nbPost);
        QCOMPARE(Counter(), QStringLiteral("3"));
        QVERIFY(TableChecksClean());
        QVERIFY(StoredEntries().contains(QStringLiteral("Haus\tházikó\tfőnév, épület")));

        // Cancel a change: the grid and the memo show the stored entry again.
        QVERIFY(GoToRowOf(QStringLiteral("Haus")));
        QTest::keyClick(grid, Qt::Key_Left);
        Type(QStringLiteral("Hütte"));
        QTest::mouseClick(memo->viewport(), Qt::LeftButton);
        Type(QStringLiteral("elvetendő"));
        Click(nbCancel);
        QCOMPARE(Table().State(), dsBrowse);
        QCOMPARE(Deu(), QStringLiteral("Haus"));
        QCOMPARE(memo->toPlainText(), QStringLiteral("főnév, épület"));
        QVERIFY(TableChecksClean());
        const QStringList beforeDelete = StoredEntries();
        QCOMPARE(beforeDelete.size(), 3);

        // Delete, answered No: nothing changes and nothing more is said.
        {
            TBoxAnswerer answerer({QMessageBox::No});
            Click(nbDelete);
            QTRY_COMPARE(answerer.Seen().size(), 1);
            QTest::qWait(50);
            QCOMPARE(answerer.Seen().size(), 1);
            QCOMPARE(answerer.Seen().first().Caption, QStringLiteral("Törlés jóváhagyás:"));
            QCOMPARE(answerer.Seen().first().Text, QStringLiteral("Biztosan törölhető ?"));
            QCOMPARE(answerer.Seen().first().Buttons, QMessageBox::Yes | QMessageBox::No);
        }
        QCOMPARE(Deu(), QStringLiteral("Haus"));
        QCOMPARE(Counter(), QStringLiteral("3"));
        QCOMPARE(StoredEntries(), beforeDelete);

        // Delete, answered Yes: gone, the counter one lower, asked once.
        {
            TBoxAnswerer answerer({QMessageBox::Yes});
            Click(nbDelete);
            QTRY_COMPARE(answerer.Seen().size(), 1);
            QTest::qWait(50);
            QCOMPARE(answerer.Seen().size(), 1);
        }
        QCOMPARE(Counter(), QStringLiteral("2"));
        QVERIFY(TableChecksClean());
        const QStringList afterDelete = StoredEntries();
        QCOMPARE(afterDelete.size(), 2);
        QVERIFY(!afterDelete.join('\n').contains(QStringLiteral("Haus")));
    }

    // Cancelling an insert leaves the counter as the insert set it and returns
    // to the entry that was current.
    void cancellingAnInsertKeepsTheCounterAndTheEntry() {
        ShowMaintenance();
        ClickCell(1, 0);
        QCOMPARE(Deu(), QStringLiteral("Straße"));
        Click(nbInsert);
        Type(QStringLiteral("Zelt"));
        Click(nbCancel);
        QCOMPARE(Table().State(), dsBrowse);
        QCOMPARE(Counter(), QStringLiteral("2"));
        QCOMPARE(Deu(), QStringLiteral("Straße"));
        QCOMPARE(StoredEntries().size(), 2);
    }

    // Ctrl+Del in the grid asks the table's question once, as the navigator does.
    void deletingFromTheGridAsksOnce() {
        ShowMaintenance();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        TBoxAnswerer answerer({QMessageBox::Yes});
        QTest::keyClick(FForm2->DBGrid1, Qt::Key_Delete, Qt::ControlModifier);
        QTRY_COMPARE(answerer.Seen().size(), 1);
        QTest::qWait(50);
        QCOMPARE(answerer.Seen().size(), 1);
        QCOMPARE(answerer.Seen().first().Text, QStringLiteral("Biztosan törölhető ?"));
        QCOMPARE(Counter(), QStringLiteral("1"));
        QCOMPARE(Deu(), QStringLiteral("Straße"));
        QVERIFY(TableChecksClean());
    }

    // The filter button opens the filter window; setting a filter there
    // updates this window's counter before it returns, and the counter then
    // follows inserts and posts under the filter.
    void theCounterFollowsTheFilter() {
        ShowMaintenance();
        QCOMPARE(Counter(), QStringLiteral("2"));
        QVERIFY(FForm2->SpeedButton1->isEnabled());
        QString counterBeforeReturn;
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(FForm6->isVisible());
            FForm6->ComboBox1->setEditText(QStringLiteral("Német"));
            FForm6->ComboBox2->setEditText(QStringLiteral("="));
            FForm6->Edit1->setText(QStringLiteral("Haus"));
            FForm6->RebuildMemo();
            QTest::mouseClick(FForm6->RadioButton1, Qt::LeftButton);
            QTest::mouseClick(FForm6->BitBtn2, Qt::LeftButton);
            counterBeforeReturn = Counter();
            QTest::mouseClick(FForm6->BitBtn1, Qt::LeftButton);
        });
        QTest::mouseClick(FForm2->SpeedButton1, Qt::LeftButton);
        QTRY_VERIFY(!FForm6->isVisible());
        QCOMPARE(counterBeforeReturn, QStringLiteral("1"));
        QCOMPARE(Counter(), QStringLiteral("1"));
        QCOMPARE(Deu(), QStringLiteral("Haus"));

        // Back in this window (the closed filter window gives the activation up).
        FForm2->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), FForm2.get());
        FForm2->DBGrid1->setFocus();
        Click(nbInsert);
        QCOMPARE(Counter(), QStringLiteral("1"));
        Type(QStringLiteral("Haus"));
        QTest::keyClick(FForm2->DBGrid1->InplaceEditor(), Qt::Key_Tab);
        Type(QStringLiteral("lakóház"));
        Click(nbPost);
        QCOMPARE(Counter(), QStringLiteral("2"));
        // Shown again with the filter still on: the matching entries.
        FForm2->close();
        ShowMaintenance();
        QCOMPARE(Counter(), QStringLiteral("2"));
        QVERIFY(TableChecksClean());
    }

    // Leaving the window with a change typed but not posted stores it.
    void closingTheWindowPostsAPendingChange() {
        ShowMaintenance();
        QTest::mouseClick(FForm2->DBMemo1->viewport(), Qt::LeftButton);
        QTest::keyClick(FForm2->DBMemo1, Qt::Key_End, Qt::ControlModifier);
        Type(QStringLiteral(" (ház)"));
        QTest::mouseClick(FForm2->BitBtn1, Qt::LeftButton);
        QTRY_VERIFY(!FForm2->isVisible());
        QCOMPARE(Table().State(), dsBrowse);
        QVERIFY(StoredEntries().contains(QStringLiteral("Haus\tház\tfőnév (ház)")));
    }

    // A second program holds the entry: the window's edit waits for the lock,
    // shows the engine's error in the error box, and succeeds once the other
    // program has posted; each sees the other's change after a refresh.
    void aSecondProgramHoldingTheEntryIsReportedAndThenYields() {
        // The other program is a forked process with a session of its own.
        // It is started before this program's window opens the table.
        FForm6.reset();
        FForm2.reset();
        FForm1.reset();
        int toChild[2];
        int toParent[2];
        QVERIFY(pipe(toChild) == 0 && pipe(toParent) == 0);
        const std::string dir = QDir::currentPath().toStdString();
        signal(SIGPIPE, SIG_IGN);
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            close(toChild[1]);
            close(toParent[0]);
            int code = 10;
            try {
                TSecondProgram other(dir);
                TTdbTable& table = other.Table;
                table.Open();
                table.First();  // Haus
                table.Edit();
                table.FieldByName(u"LEIR").SetAsString(u"az első program írta");
                (void)!write(toParent[1], "e", 1);
                char go = 0;
                (void)!read(toChild[0], &go, 1);  // the window has been refused
                table.Post();
                (void)!write(toParent[1], "p", 1);
                (void)!read(toChild[0], &go, 1);  // the window has posted
                table.Refresh();
                table.First();
                code = table.FieldByName(u"HUN").AsString() == u"kunyhó" ? 0 : 11;
            } catch (...) {
                code = 20;
            }
            _exit(code);
        }
        close(toChild[0]);
        close(toParent[1]);
        // A failing check leaves no process behind.
        struct TChildGuard {
            pid_t Pid;
            int Pipes[2];
            ~TChildGuard() {
                close(Pipes[0]);
                close(Pipes[1]);
                if (Pid > 0 && waitpid(Pid, nullptr, WNOHANG) == 0) {
                    kill(Pid, SIGKILL);
                    waitpid(Pid, nullptr, 0);
                }
            }
        } guard{child, {toChild[1], toParent[0]}};
        char signal = 0;
        QCOMPARE(read(toParent[0], &signal, 1), ssize_t(1));

        FForm1 = std::make_unique<TForm1>();
        TApplication::Instance()->SetMainForm(FForm1.get());
        FForm1->TdbDatabase1.LockingTimeout = 400;
        FForm2 = std::make_unique<TForm2>(*FForm1, FForm1.get());
        FForm1->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm1.get()));
        ShowMaintenance();
        TDBGrid* grid = FForm2->DBGrid1;
        ClickCell(0, 1);
        QCOMPARE(Deu(), QStringLiteral("Haus"));
        {
            TBoxAnswerer answerer({QMessageBox::Ok});
            Type(QStringLiteral("k"));
            QTRY_COMPARE(answerer.Seen().size(), 1);
            const TSeenBox& box = answerer.Seen().first();
            QCOMPARE(box.Caption, QStringLiteral("Lexorda"));
            QCOMPARE(box.Icon, QMessageBox::Critical);
            QVERIFY2(box.Text.startsWith(QStringLiteral("Entering record: ")), qPrintable(box.Text));
            QVERIFY2(box.Text.contains(QStringLiteral("Record is being edited by another user")), qPrintable(box.Text));
        }
        QCOMPARE(Table().State(), dsBrowse);
        QVERIFY(!grid->InplaceEditor());

        QCOMPARE(write(toChild[1], "r", 1), ssize_t(1));
        QCOMPARE(read(toParent[0], &signal, 1), ssize_t(1));
        // The other program's change shows after a refresh.
        Click(nbRefresh);
        QCOMPARE(FForm2->DBMemo1->toPlainText(), QStringLiteral("az első program írta"));
        // Now the entry is free. (The error box gave the activation to its
        // owner, the main window: the user clicks back into this window.)
        FForm2->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(FForm2.get()));
        ClickCell(0, 1);
        Type(QStringLiteral("kunyhó"));
        QCOMPARE(Table().State(), dsEdit);
        QTest::keyClick(grid->InplaceEditor(), Qt::Key_Return);
        QCOMPARE(Table().State(), dsBrowse);
        QCOMPARE(write(toChild[1], "d", 1), ssize_t(1));
        int status = 0;
        waitpid(child, &status, 0);
        guard.Pid = 0;
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QVERIFY(TableChecksClean());
        QVERIFY(StoredEntries().contains(QStringLiteral("Haus\tkunyhó\taz első program írta")));
    }
};

int RunMaintenanceWindowTests(int argc, char** argv) {
    TMaintenanceWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MaintenanceWindowTest.moc"
