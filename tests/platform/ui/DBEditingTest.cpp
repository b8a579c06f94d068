// Editing through the controls as a user does it: typing starts edit mode,
// moving to another row or Enter posts, Esc cancels, and a post that fails
// shows the error and keeps the edit.
#include "TypeText.h"
#include "WordListDataSet.h"

#include "tests/app/BoxAnswerer.h"

#include "platform/dataset/DataSource.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/ui/DBEdit.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/DBMemo.h"

#include <QLineEdit>
#include <QTest>

#include <memory>

namespace {

// Reads from whatever record is active, so a call after a move or a post reads the new row.
QString Text(const TDataSet& dataSet, const char16_t* field) {
    return QString::fromStdU16String(dataSet.FieldByName(field).AsString());
}

// A window of ten entries with a grid over DEU and HUN, a memo on LEIR and
// an edit box on HUN.
struct TEditWindow {
    // Members are destroyed in reverse order: the window and its child controls go first, then the
    // source, then the dataset.
    TMemoryDataSet DataSet;
    TDataSource Source{&DataSet};
    QWidget Window;
    // Raw pointers: each control is a Qt child of Window and is deleted with it.
    TDBGrid* Grid = new TDBGrid(&Window);
    TDBMemo* Memo = new TDBMemo(&Window);
    TDBEdit* Edit = new TDBEdit(&Window);

    TEditWindow() {
        // With a unique key, a post fails when another record already has the same key;
        // aFailingPostShowsTheErrorAndKeepsTheEdit relies on this.
        DataSet.UniqueKey = true;
        OpenWordList(DataSet, 10);
        Window.resize(600, 400);
        Grid->setGeometry(0, 0, 600, 200);
        Memo->setGeometry(0, 210, 600, 120);
        Edit->setGeometry(0, 340, 300, 24);
        Grid->AddColumn(QStringLiteral("DEU"), QStringLiteral("Német"), 160);
        Grid->AddColumn(QStringLiteral("HUN"), QStringLiteral("Magyar"), 160);
        Grid->SetDataSource(&Source);
        Memo->SetDataSource(&Source);
        Memo->SetDataField(QStringLiteral("LEIR"));
        Memo->SetVerticalScrollBar(true);
        Edit->SetDataSource(&Source);
        Edit->SetDataField(QStringLiteral("HUN"));
        Window.show();
        Window.activateWindow();
        // Waits until the window is active, so that focus and the simulated keys reach the
        // controls.
        QVERIFY(QTest::qWaitForWindowActive(&Window));
    }
    ~TEditWindow() {
        // The controls let go of the source before the dataset goes.
        Grid->SetDataSource(nullptr);
        Memo->SetDataSource(nullptr);
        Edit->SetDataSource(nullptr);
    }
};

class TDBEditingTest : public QObject {
    Q_OBJECT

private slots:
    // The grid starts on record 1 in its first column, DEU, so typing edits that field.
    void typingInTheGridEditsAndMovingPosts() {
        TEditWindow w;
        w.Grid->setFocus();
        TypeText(QStringLiteral("Zebra"), w.Grid);
        QCOMPARE(w.DataSet.State(), dsEdit);
        QVERIFY(w.Grid->InplaceEditor());
        QCOMPARE(w.Grid->InplaceEditor()->text(), QStringLiteral("Zebra"));
        QTest::keyClick(w.Grid->InplaceEditor(), Qt::Key_Down);
        QCOMPARE(w.DataSet.State(), dsBrowse);
        QVERIFY(!w.Grid->InplaceEditor());
        // "Zebra" sorts last: the post took the active record there.
        QVERIFY(w.DataSet.Eof());
        QCOMPARE(Text(w.DataSet, u"DEU"), QStringLiteral("Zebra"));
        // Still ten records: typing changed the current row and did not insert one.
        QCOMPARE(w.DataSet.RecordCount(), 10);
    }

    void escCancelsAndEnterPosts() {
        TEditWindow w;
        // From record 1, MoveBy(2) lands on record 3, which the last check expects after Return.
        w.DataSet.MoveBy(2);
        const QString before = Text(w.DataSet, u"HUN");
        w.Grid->setFocus();
        QTest::keyClick(w.Grid, Qt::Key_Right);  // the HUN column
        TypeText(QStringLiteral("új"), w.Grid);
        QCOMPARE(w.DataSet.State(), dsEdit);
        // Esc restores the old value; the edit box bound to HUN shows it too, so both controls
        // reread the record after the cancel.
        QTest::keyClick(w.Grid->InplaceEditor(), Qt::Key_Escape);
        QCOMPARE(w.DataSet.State(), dsBrowse);
        QCOMPARE(Text(w.DataSet, u"HUN"), before);
        QCOMPARE(w.Edit->text(), before);

        // Typing again starts a new edit; Return posts it without moving, so RecNo stays 3.
        TypeText(QStringLiteral("új"), w.Grid);
        QTest::keyClick(w.Grid->InplaceEditor(), Qt::Key_Return);
        QCOMPARE(w.DataSet.State(), dsBrowse);
        QCOMPARE(Text(w.DataSet, u"HUN"), QStringLiteral("új"));
        QCOMPARE(w.Edit->text(), QStringLiteral("új"));
        QCOMPARE(w.DataSet.RecNo(), 3);
    }

    void aFailingPostShowsTheErrorAndKeepsTheEdit() {
        TEditWindow w;
        w.DataSet.MoveBy(3);
        // WordListTerm(1, true) is the DEU value of the second entry, while MoveBy(3) has made the
        // fourth record current.
        const QString taken = QString::fromStdU16String(WordListTerm(1, true));
        w.Grid->setFocus();
        // Created before the post, so the error box that comes is answered with Ok; Seen lists the
        // boxes shown.
        TBoxAnswerer answerer({QMessageBox::Ok});
        TypeText(taken, w.Grid);  // the key of another entry
        // Down tries to post; the key violation leaves the dataset in dsEdit on record 4, with the
        // typed text still in the editor.
        QTest::keyClick(w.Grid->InplaceEditor(), Qt::Key_Down);
        QCOMPARE(answerer.Seen().size(), 1);
        QCOMPARE(answerer.Seen()[0].Text, QStringLiteral("Key violation."));
        QCOMPARE(w.DataSet.State(), dsEdit);
        QVERIFY(w.Grid->InplaceEditor());
        QCOMPARE(w.Grid->InplaceEditor()->text(), taken);
        QCOMPARE(w.DataSet.RecNo(), 4);
        // Correcting the text and moving on posts.
        w.Grid->InplaceEditor()->setText(QString());
        TypeText(QStringLiteral("Egyedi"), w.Grid->InplaceEditor());
        // Up posts the corrected key; the count of boxes stays at one, so no second error was
        // shown.
        QTest::keyClick(w.Grid->InplaceEditor(), Qt::Key_Up);
        QCOMPARE(w.DataSet.State(), dsBrowse);
        QCOMPARE(answerer.Seen().size(), 1);
        QStringList keys;
        for (w.DataSet.First(); !w.DataSet.Eof(); w.DataSet.Next())
            keys << Text(w.DataSet, u"DEU");
        QVERIFY(keys.contains(QStringLiteral("Egyedi")));
        // The taken key appears at most once: the failed post added no duplicate.
        QVERIFY(!keys.contains(taken) || keys.count(taken) == 1);
    }

    void readOnlyGridTakesNoTyping() {
        TEditWindow w;
        // Typing must not start an edit either when the grid itself is read-only or when the grid
        // allows editing but the dataset is read-only.
        w.Grid->SetReadOnly(true);
        w.Grid->setFocus();
        TypeText(QStringLiteral("x"), w.Grid);
        QCOMPARE(w.DataSet.State(), dsBrowse);
        QVERIFY(!w.Grid->InplaceEditor());
        w.DataSet.ReadOnly = true;
        w.Grid->SetReadOnly(false);
        TypeText(QStringLiteral("x"), w.Grid);
        QCOMPARE(w.DataSet.State(), dsBrowse);
    }

    void typingInTheMemoEditsAndMovingPosts() {
        TEditWindow w;
        // The memo shows line breaks as \n while the stored text holds \r\n, hence the replace
        // before comparing.
        QCOMPARE(w.Memo->toPlainText(), QString::fromStdU16String(WordListDescription(0)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        w.Memo->setFocus();
        // Ctrl+End puts the cursor after the last character, so the Return and the text are
        // appended to the description.
        QTest::keyClick(w.Memo, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(w.Memo, Qt::Key_Return);
        TypeText(QStringLiteral("Harmadik sor ő"), w.Memo);
        QCOMPARE(w.DataSet.State(), dsEdit);
        // Next posts the pending memo edit before moving, which brings the state back to dsBrowse.
        w.DataSet.Next();
        QCOMPARE(w.DataSet.State(), dsBrowse);
        QVERIFY(w.Memo->toPlainText().isEmpty());  // the second entry has no description
        w.DataSet.Prior();
        const std::u16string stored = w.DataSet.FieldByName(u"LEIR").AsString();
        // The typed Return is stored as \r\n.
        QCOMPARE(QString::fromStdU16String(stored), QString::fromStdU16String(WordListDescription(0)) + QStringLiteral("\r\nHarmadik sor ő"));
        QCOMPARE(Text(w.DataSet, u"DEU"), QString::fromStdU16String(WordListTerm(0, true)));
    }

    void escInTheMemoCancels() {
        TEditWindow w;
        w.Memo->setFocus();
        TypeText(QStringLiteral("xyz"), w.Memo);
        QCOMPARE(w.DataSet.State(), dsEdit);
        QTest::keyClick(w.Memo, Qt::Key_Escape);
        QCOMPARE(w.DataSet.State(), dsBrowse);
        // After Esc the memo again shows the stored value, with \r\n turned into \n for the
        // comparison.
        QCOMPARE(w.Memo->toPlainText(), Text(w.DataSet, u"LEIR").replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        QVERIFY(!w.Memo->toPlainText().contains(QStringLiteral("xyz")));
    }

    void aFailingPostFromTheMemoKeepsItsText() {
        TEditWindow w;
        TBoxAnswerer answerer({QMessageBox::Ok});
        // DatabaseError throws from BeforePost, so every post fails; the box shows the message
        // with a full stop added.
        w.DataSet.BeforePost = [](TDataSet&) { DatabaseError(u"Nem tárolható"); };
        w.Memo->setFocus();
        TypeText(QStringLiteral("abc"), w.Memo);
        w.Grid->setFocus();  // leaving the memo writes the field
        QTest::keyClick(w.Grid, Qt::Key_Down);
        QCOMPARE(answerer.Seen().size(), 1);
        QCOMPARE(answerer.Seen()[0].Text, QStringLiteral("Nem tárolható."));
        QCOMPARE(w.DataSet.State(), dsEdit);
        QVERIFY(w.Memo->toPlainText().startsWith(QStringLiteral("abc")));
        // Still record 1: the failed post kept the grid's Down from moving.
        QCOMPARE(w.DataSet.RecNo(), 1);
        // The handler is cleared and the edit cancelled so the window is torn down in browse
        // state.
        w.DataSet.BeforePost = nullptr;
        w.DataSet.Cancel();
    }

    void typingInTheEditBoxEditsTheField() {
        TEditWindow w;
        w.Edit->setFocus();
        // Selecting everything first makes the typed text replace the whole HUN value.
        w.Edit->selectAll();
        TypeText(QStringLiteral("szó"), w.Edit);
        QCOMPARE(w.DataSet.State(), dsEdit);
        // Leaving the edit box writes its text into the field without posting; the later Post
        // stores it.
        w.Grid->setFocus();
        QCOMPARE(Text(w.DataSet, u"HUN"), QStringLiteral("szó"));
        w.DataSet.Post();
        QCOMPARE(Text(w.DataSet, u"HUN"), QStringLiteral("szó"));
    }
};

}  // namespace

// qExec runs each private slot of the test object as a test function and returns non-zero if any
// of them failed.
int RunDBEditingTests(int argc, char** argv) {
    TDBEditingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "DBEditingTest.moc"
