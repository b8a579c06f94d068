// The filter window driven by key presses and mouse clicks on a real
// dictionary table: the memo lines the rows give, the filter text that
// "Beállít" sets on Table1, the status label, the error box, the counter,
// and the entries a grid on DataSource1 then shows.
#include "BoxAnswerer.h"
#include "DictionaryDir.h"

#include "app/Startup.h"
#include "app/Unit1.h"
#include "app/Unit5.h"
#include "app/Unit6.h"
#include "app/Unit8.h"
#include "platform/ui/Application.h"
#include "platform/ui/DBGrid.h"

#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// DEU, HUN. Three Hungarian terms begin with k; one entry has quotes.
const char* const kWords =
    "DEU\tHUN\tLEIR\n"
    "Apfel\talma\tgyümölcs\n"
    "alma\talmafa\tfa\n"
    "Haus\tház\tfőnév\n"
    "d'Artagnan\td'Artagnan\tnév\n"
    "Katze\tmacska\tállat\n"
    "Kind\tgyerek\tember\n"
    "Brot\tkenyér\tétel\n"
    "klein\tkicsi\tmelléknév\n"
    "Kohl\tkáposzta\tzöldség\n"
    "Straße\tutca\tfőnév\n"
    "Wasser\tvíz\tital\n"
    "Zug\tvonat\tjármű\n";
// The number of data lines in kWords after the header. GridEntries takes it as the upper bound of
// its walk, and it is the record count that tests expect when no filter narrows the table.
constexpr int kEntries = 12;

// The word list's table, made once per run.
const QTemporaryDir& WordTables() {
    // The folder lives until the process ends, so every test copies from the same built tables.
    static QTemporaryDir dir;
    // Only the first call builds the tables; init copies them into each test's own folder.
    static const bool made = [] {
        MakeDictionary(dir.filePath(QStringLiteral("tables")), kWords);
        return true;
    }();
    (void)made;
    return dir;
}

// Types the text key by key into the widget, letters beyond ASCII too.
void TypeKeys(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        // An ASCII character is sent as the key code of its upper-case form, and the event text
        // carries the character itself: 'a' goes as Qt::Key_A with text "a". A letter such as 'á'
        // has no key code, so it goes as Key_unknown and relies on the text alone.
        const Qt::Key key = c.unicode() < 128 ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, widget, key, QString(c), Qt::NoModifier);
    }
}

// What one row's four inputs receive, typed key by key ("" = left alone).
struct TRow {
    // An empty field makes FillRows skip that input entirely, so whatever the input already held
    // stays there.
    QString Column, Operator, Value, Connective;
};

}  // namespace

// Registers TRow so that it can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(TRow)

class TFilterWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir* FDir = nullptr;
    // Destroying the main window also destroys FForm6, because FForm6 is created with it as
    // parent.
    std::unique_ptr<TForm1> FForm1;
    // FForm5 and FForm8 are built from a reference to the main window rather than given it as
    // parent, so cleanup deletes them itself.
    TForm6* FForm6 = nullptr;
    TForm5* FForm5 = nullptr;
    TForm8* FForm8 = nullptr;
    // What the maintenance window and the search windows put on DataSource1.
    std::unique_ptr<QLabel> FCounter;
    // A stand-alone grid on the main window's DataSource1, which lets a test read the rows that
    // the table currently passes.
    std::unique_ptr<TDBGrid> FGrid;

    TTdbTable& Table() { return FForm1->Table1; }

    // Clicks the input and types the text; Enter then moves on.
    void Type(QWidget* input, const QString& text) {
        // An editable combo box takes clicks on its line edit, so the click goes there while the
        // focus check below still looks at the box.
        QWidget* target = input;
        if (auto* combo = qobject_cast<QComboBox*>(input))
            target = combo->lineEdit();
        // The click lands 6 px from the left edge at half the height, which falls inside the text
        // area.
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(6, target->height() / 2));
        QTRY_VERIFY(input->hasFocus());
        // Whatever the input held goes first.
        QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(input, Qt::Key_Delete);
        TypeKeys(input, text);
        // Return moves the focus to the next input, as tabAndEnterWalkTheRowsThenTheGroupBox
        // checks; leaving an input is also what refreshes the memo.
        QTest::keyClick(input, Qt::Key_Return);
    }

    void FillRows(const TRow& first, const TRow& second = {}) {
        // Inputs() gives the eight inputs in the same order as texts: column, operator, value and
        // connective of row 1, then the same four for row 2.
        const QList<QWidget*> inputs = FForm6->Inputs();
        const QStringList texts{first.Column,  first.Operator,  first.Value,  first.Connective,
                                second.Column, second.Operator, second.Value, second.Connective};
        for (int i = 0; i < 8; ++i)
            if (!texts[i].isEmpty())
                Type(inputs[i], texts[i]);
    }

    QStringList MemoLines() const {
        const QString text = FForm6->Memo1->toPlainText();
        // An empty memo gives no lines, rather than the single empty string that split would
        // return.
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }

    void ClickSet(bool on) {
        // RadioButton1 switches the filter on and RadioButton2 switches it off. The click at (6,
        // 8) hits the radio indicator, and BitBtn2 is "Beállít".
        QTest::mouseClick(on ? FForm6->RadioButton1 : FForm6->RadioButton2, Qt::LeftButton, {}, QPoint(6, 8));
        QTest::mouseClick(FForm6->BitBtn2, Qt::LeftButton);
    }

    // The entries the grid shows, row by row from its first (DEU/HUN).
    QStringList GridEntries(TDBGrid* grid = nullptr) {
        if (!grid)
            grid = FGrid.get();
        QStringList entries;
        // Ctrl+Home moves the grid, and with it the current record of the shared DataSource1, to
        // the first row; each value is then read from the table's current record.
        QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
        // With nothing passing the filter, there is no first record to read.
        if (Table().IsEmpty())
            return entries;
        // The loop reads at most kEntries + 1 rows, so a grid whose Down key never reaches Eof
        // still ends. Eof is checked after each move, so the last record is read before the loop
        // breaks.
        for (int i = 0; i <= kEntries; ++i) {
            entries << QString::fromStdU16String(Table().FieldByName(u"DEU").AsString() + u"/" +
                                                 Table().FieldByName(u"HUN").AsString());
            QTest::keyClick(grid, Qt::Key_Down);
            if (Table().Eof())
                break;
        }
        return entries;
    }

private slots:
    void initTestCase() {
        PrepareApplication();
        // Builds the word tables before the first test, so that no single test's run includes the
        // lexorda-admin calls.
        WordTables();
    }

    void init() {
        // Each test gets a fresh copy of the tables, so a filter set in one test cannot reach the
        // next.
        FDir = new QTemporaryDir;
        QVERIFY(CopyFiles(WordTables().filePath(QStringLiteral("tables")), FDir->path()));
        const QString previous = QDir::currentPath();
        // The main window opens the table in the working directory when it is first shown. The
        // directory is therefore switched only around show() and restored right after.
        QDir::setCurrent(FDir->path());
        FForm1 = std::make_unique<TForm1>();
        TApplication::Instance()->SetMainForm(FForm1.get());
        FForm1->show();
        QDir::setCurrent(previous);
        QVERIFY(Table().Active());
        // The forms are hooked into the main window's fields so that its own code, such as menu
        // items and search windows, reaches these instances.
        FForm6 = new TForm6(FForm1.get());
        FForm1->Form6 = FForm6;
        FForm5 = new TForm5(*FForm1);
        FForm1->Form5 = FForm5;
        FForm8 = new TForm8(*FForm1);
        FForm1->Form8 = FForm8;
        FCounter = std::make_unique<QLabel>();
        // The main window writes the record count into this label after each filter change.
        FForm1->RecordCountLabel = FCounter.get();
        FGrid = std::make_unique<TDBGrid>();
        FGrid->AddColumn(QStringLiteral("DEU"), QStringLiteral("Német"), 160);
        FGrid->AddColumn(QStringLiteral("HUN"), QStringLiteral("Magyar"), 160);
        FGrid->SetReadOnly(true);
        FGrid->resize(400, 300);
        FGrid->SetDataSource(&FForm1->DataSource1);
        FGrid->show();
        // The grid must be on screen before a test sends it keys.
        QVERIFY(QTest::qWaitForWindowExposed(FGrid.get()));
        FForm6->show();
        // Tests click and type straight away, so the filter window has to be active first.
        QVERIFY(QTest::qWaitForWindowActive(FForm6));
    }

    // Runs after every test, whether it passed or failed, and tears down in the reverse order of
    // init.
    void cleanup() {
        // The windows bound to DataSource1 go before the main window.
        delete FForm5;
        delete FForm8;
        FForm5 = nullptr;
        FForm8 = nullptr;
        FGrid.reset();
        FForm1->RecordCountLabel = nullptr;
        FCounter.reset();
        // FForm6 must be cleared afterwards, because its pointer would dangle.
        FForm1.reset();  // and the filter window with it
        FForm6 = nullptr;
        // Deleting the folder removes the copied tables once no window holds them open.
        delete FDir;
        FDir = nullptr;
    }

    void windowHasItsTextsListsAndHints() {
        QCOMPARE(FForm6->windowTitle(), QStringLiteral(" Megjelenítendő adatok szűrése:"));
        // The window has a fixed size: its minimum equals its maximum, and it offers no maximize
        // button.
        QCOMPARE(FForm6->size(), QSize(541, 225));
        QCOMPARE(FForm6->minimumSize(), FForm6->maximumSize());
        QVERIFY(FForm6->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!FForm6->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

        struct TButton {
            QPushButton* Button;
            const char* Caption;
            const char* Hint;
        };
        // Each of the three buttons shows the same hint text as its tooltip and as its status tip.
        for (const TButton& b : {TButton{FForm6->BitBtn2, "Beállít", "Megadott szűrési feltétel beállítása !"},
                                 TButton{FForm6->BitBtn3, "Alaphelyzet", "Értékek alaphelyzetbe állítása !"},
                                 TButton{FForm6->BitBtn1, "Befejezés", "Befejezés !"}}) {
            QCOMPARE(b.Button->text(), QString::fromUtf8(b.Caption));
            QCOMPARE(b.Button->toolTip(), QString::fromUtf8(b.Hint));
            QCOMPARE(b.Button->statusTip(), QString::fromUtf8(b.Hint));
        }
        QCOMPARE(FForm6->Label1->text(), QStringLiteral("Szűrés"));
        QCOMPARE(FForm6->Label2->text(), QStringLiteral("Kikapcsolva"));
        QCOMPARE(FForm6->Label3->text(), QStringLiteral("1."));
        QCOMPARE(FForm6->Label4->text(), QStringLiteral("2."));
        QVERIFY(FForm6->Label3->font().bold());
        QCOMPARE(FForm6->GroupBox1->title(), QStringLiteral(" Szűrési feltétel "));
        QCOMPARE(FForm6->RadioButton1->text(), QStringLiteral("Bekapcsolva"));
        QCOMPARE(FForm6->RadioButton2->text(), QStringLiteral("Kikapcsolva"));
        QVERIFY(FForm6->RadioButton2->isChecked());
        QVERIFY(!FForm6->RadioButton1->isChecked());
        QVERIFY(FForm6->Memo1->toPlainText().isEmpty());
        QVERIFY(FForm6->Memo1->font().bold());

        auto items = [](QComboBox* combo) {
            QStringList list;
            for (int i = 0; i < combo->count(); ++i)
                list << combo->itemText(i);
            return list;
        };
        const QStringList columns{"Német", "Magyar"};
        const QStringList operators{"<", ">", "=", "<=", ">=", "<>"};
        const QStringList connectives{"And", "Or"};
        for (QComboBox* combo : {FForm6->ComboBox1, FForm6->ComboBox4})
            QCOMPARE(items(combo), columns);
        for (QComboBox* combo : {FForm6->ComboBox2, FForm6->ComboBox5})
            QCOMPARE(items(combo), operators);
        for (QComboBox* combo : {FForm6->ComboBox3, FForm6->ComboBox6})
            QCOMPARE(items(combo), connectives);
        // Every combo box in the two rows is editable and starts blank, so its first item is not
        // preselected.
        for (QWidget* input : FForm6->Inputs()) {
            if (auto* combo = qobject_cast<QComboBox*>(input)) {
                QVERIFY(combo->isEditable());
                QCOMPARE(combo->currentText(), QString());
            }
        }
    }

    void tabAndEnterWalkTheRowsThenTheGroupBox() {
        const QList<QWidget*> inputs = FForm6->Inputs();
        // Tab and Return must both walk the same order, which is checked once for each key.
        for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Return}) {
            inputs.first()->setFocus();
            QTRY_VERIFY(inputs.first()->hasFocus());
            // The list starts with the first input, so after eight key presses it holds nine
            // widgets.
            QList<QWidget*> walked{QApplication::focusWidget()};
            for (int i = 0; i < 8; ++i) {
                QTest::keyClick(QApplication::focusWidget(), key);
                walked << QApplication::focusWidget();
            }
            // The combo boxes' line edits stand for their boxes.
            for (QWidget*& widget : walked)
                if (auto* combo = qobject_cast<QComboBox*>(widget->parentWidget()))
                    widget = combo;
            // The first eight focus stops are the inputs in Inputs() order, and the ninth leaves
            // the rows for Memo1.
            QCOMPARE(walked.mid(0, 8), inputs);
            QCOMPARE(walked.last(), static_cast<QWidget*>(FForm6->Memo1));
        }
        // Enter in an input adds nothing to a combo box's list.
        QCOMPARE(FForm6->ComboBox1->count(), 2);
    }

    // Each case lists the memo lines that the typed rows give. "Német" becomes DEU and "Magyar"
    // becomes HUN, the value is put in single quotes, and a blank connective leaves a trailing
    // space. For example, "Német", "=", "alma", "And" gives "DEU = 'alma' And".
    void rowsBecomeMemoLines_data() {
        QTest::addColumn<TRow>("first");
        QTest::addColumn<TRow>("second");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("and") << TRow{"Német", "=", "alma", "And"} << TRow{} << QStringList{"DEU = 'alma' And"};
        QTest::newRow("no connective") << TRow{"Magyar", ">=", "k", ""} << TRow{} << QStringList{"HUN >= 'k' "};
        QTest::newRow("no value") << TRow{"Német", "<>", "", ""} << TRow{} << QStringList{"DEU <> '' "};
        // An untouched row adds no line, so two blank rows leave the memo empty.
        QTest::newRow("nothing") << TRow{} << TRow{} << QStringList{};
        QTest::newRow("two rows") << TRow{"Német", "=", "alma", "Or"} << TRow{"Magyar", "=", "alma", ""}
                                  << QStringList{"DEU = 'alma' Or", "HUN = 'alma' "};
        QTest::newRow("only row 2") << TRow{} << TRow{"Magyar", "<", "l", ""} << QStringList{"HUN < 'l' "};
        QTest::newRow("blanks trimmed") << TRow{"  Német ", " = ", "  alma  ", " Or "} << TRow{}
                                        << QStringList{"DEU = 'alma' Or"};
        // Any column or connective outside the lists is quoted like a value, while the operator
        // goes in as typed.
        QTest::newRow("other texts quoted") << TRow{"deu", "like", "x", "and"} << TRow{}
                                            << QStringList{"'deu' like 'x' 'and'"};
        QTest::newRow("no column") << TRow{"", "=", "alma", ""} << TRow{} << QStringList{" = 'alma' "};
        // With both the operator and the value blank, no quotes appear, only the blanks between
        // the parts.
        QTest::newRow("no operator") << TRow{"Német", "", "", ""} << TRow{} << QStringList{"DEU   "};
        QTest::newRow("quotes doubled") << TRow{"Német", "=", "d'Artagnan", ""} << TRow{}
                                        << QStringList{"DEU = 'd''Artagnan' "};
        // Each single quote in a value is doubled. "' Or 'a' = 'a" thus becomes "''' Or ''a'' =
        // ''a'", one literal in the outer quotes.
        QTest::newRow("crafted value") << TRow{"Német", "=", "' Or 'a' = 'a", ""} << TRow{}
                                       << QStringList{"DEU = ''' Or ''a'' = ''a' "};
    }

    void rowsBecomeMemoLines() {
        QFETCH(TRow, first);
        QFETCH(TRow, second);
        QFETCH(QStringList, lines);
        FillRows(first, second);
        QCOMPARE(MemoLines(), lines);
    }

    void leavingTheValueBoxShowsTheLine() {
        // The column chosen from its list by keys, the operator typed.
        FForm6->ComboBox1->lineEdit()->setFocus();
        QTRY_VERIFY(FForm6->ComboBox1->hasFocus());
        // Down in a blank combo box selects its first item, "Német".
        QTest::keyClick(FForm6->ComboBox1, Qt::Key_Down);
        QCOMPARE(FForm6->ComboBox1->currentText(), QStringLiteral("Német"));
        QTest::keyClick(FForm6->ComboBox1, Qt::Key_Return);
        QVERIFY(FForm6->ComboBox2->hasFocus());
        QCOMPARE(MemoLines(), QStringList{"DEU   "});
        TypeKeys(FForm6->ComboBox2, "=");
        QTest::keyClick(FForm6->ComboBox2, Qt::Key_Tab);
        TypeKeys(FForm6->Edit1, "alma");
        QCOMPARE(MemoLines(), QStringList{"DEU = '' "});  // not yet: the value box still has the focus
        QTest::keyClick(FForm6->Edit1, Qt::Key_Tab);
        QCOMPARE(MemoLines(), QStringList{"DEU = 'alma' "});
    }

    // The filter expected from each case is the memo lines joined with one space, with the
    // trailing blank dropped: "DEU = 'alma' Or" and "HUN = 'alma' " give "DEU = 'alma' Or HUN =
    // 'alma'". The entries are listed in grid order.
    void settingFiltersTheTable_data() {
        QTest::addColumn<TRow>("first");
        QTest::addColumn<TRow>("second");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("either column") << TRow{"Német", "=", "alma", "Or"} << TRow{"Magyar", "=", "alma", ""}
                                       << "DEU = 'alma' Or HUN = 'alma'"
                                       << QStringList{"Apfel/alma", "alma/almafa"};
        QTest::newRow("range") << TRow{"Magyar", ">=", "k", "And"} << TRow{"Magyar", "<", "l", ""}
                               << "HUN >= 'k' And HUN < 'l'"
                               << QStringList{"Kohl/káposzta", "Brot/kenyér", "klein/kicsi"};
        // A missing connective is still accepted here, and this case records which entry the
        // resulting filter lets through.
        QTest::newRow("row 1 without connective") << TRow{"Német", "=", "alma", ""} << TRow{"Magyar", "=", "x", ""}
                                                  << "DEU = 'alma' HUN = 'x'" << QStringList{"alma/almafa"};
        QTest::newRow("lower-case and") << TRow{"Német", "=", "alma", "and"} << TRow{"Magyar", "=", "x", ""}
                                        << "DEU = 'alma' 'and' HUN = 'x'" << QStringList{"alma/almafa"};
        QTest::newRow("quote in the value") << TRow{"Német", "=", "d'Artagnan", ""} << TRow{}
                                            << "DEU = 'd''Artagnan'" << QStringList{"d'Artagnan/d'Artagnan"};
        // The doubled quotes keep the typed text as a single literal, so only HUN < 'b' narrows
        // the table, to alma and almafa.
        QTest::newRow("crafted value") << TRow{"Magyar", "<>", "' Or 'a' = 'a", "And"} << TRow{"Magyar", "<", "b", ""}
                                       << "HUN <> ''' Or ''a'' = ''a' And HUN < 'b'"
                                       << QStringList{"Apfel/alma", "alma/almafa"};
        // An empty filter with Filtered on passes every entry, which the test body handles apart
        // from the other cases.
        QTest::newRow("empty") << TRow{} << TRow{} << "" << QStringList{};
    }

    void settingFiltersTheTable() {
        QFETCH(TRow, first);
        QFETCH(TRow, second);
        QFETCH(QString, filter);
        QFETCH(QStringList, entries);
        FillRows(first, second);
        // With no planned answers, any box that appears is recorded and closed with its escape
        // button, so Seen() stays empty only when no box was shown.
        TBoxAnswerer answerer({});
        ClickSet(true);
        QVERIFY(answerer.Seen().isEmpty());
        QCOMPARE(QString::fromStdU16String(Table().Filter()), filter);
        QVERIFY(Table().Filtered());
        QCOMPARE(FForm6->Label2->text(), QStringLiteral("Bekapcsolva"));
        // An empty entries list stands for the unfiltered table, that is, all kEntries records.
        const int expected = entries.isEmpty() ? kEntries : entries.size();
        QCOMPARE(Table().RecordCount(), expected);
        QCOMPARE(FCounter->text(), QString::number(expected));
        const QStringList shown = GridEntries();
        if (entries.isEmpty())
            QCOMPARE(shown.size(), kEntries);  // an empty filter shows everything
        else
            QCOMPARE(shown, entries);
        // The window stays open.
        QVERIFY(FForm6->isVisible());
    }

    void aBadConditionIsReportedAndLeavesTheFilterOff_data() {
        QTest::addColumn<TRow>("first");
        // A trailing connective with no second row, and a row without a column, both give a filter
        // that the table rejects.
        QTest::newRow("connective without row 2") << TRow{"Német", "=", "alma", "And"};
        QTest::newRow("no column") << TRow{"", "=", "alma", ""};
    }

    void aBadConditionIsReportedAndLeavesTheFilterOff() {
        QFETCH(TRow, first);
        // A good filter first: the label says on.
        FillRows({"Magyar", ">=", "k", "And"}, {"Magyar", "<", "l", ""});
        ClickSet(true);
        QCOMPARE(FCounter->text(), QStringLiteral("3"));
        // "Alaphelyzet" clears the inputs and the memo, and ClickSet then checks the on button
        // again.
        QTest::mouseClick(FForm6->BitBtn3, Qt::LeftButton);
        FillRows(first);
        TBoxAnswerer answerer({QMessageBox::Ok});
        ClickSet(true);
        // The error box runs its own modal loop inside the click, and the answerer's timer closes
        // it with Ok.
        QTRY_COMPARE(answerer.Seen().size(), 1);
        const TSeenBox& box = answerer.Seen().first();
        QCOMPARE(box.Caption, QStringLiteral("Szűrő beállítása:"));
        QCOMPARE(box.Text, QStringLiteral("Hibás a szűrési feltétel !!!"));
        QCOMPARE(box.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // After the rejected filter the table is unfiltered again and shows all twelve entries,
        // although the label still reads on.
        QVERIFY(!Table().Filtered());
        QCOMPARE(FForm6->Label2->text(), QStringLiteral("Bekapcsolva"));  // kept
        QCOMPARE(Table().RecordCount(), kEntries);
        QCOMPARE(FCounter->text(), QString::number(kEntries));
        QCOMPARE(GridEntries().size(), kEntries);
    }

    void switchedOffAnyTextIsStoredSilently() {
        FillRows({"Német", "=", "alma", "And"});
        TBoxAnswerer answerer({});
        // With the filter switched off, the memo text is stored as the filter without being
        // applied, so even a text that would be rejected raises no box.
        ClickSet(false);
        QVERIFY(answerer.Seen().isEmpty());
        QCOMPARE(Table().Filter(), std::u16string(u"DEU = 'alma' And"));
        QVERIFY(!Table().Filtered());
        QCOMPARE(FForm6->Label2->text(), QStringLiteral("Kikapcsolva"));
        QCOMPARE(FCounter->text(), QString::number(kEntries));
    }

    void theMemoEditedByHandIsWhatIsSet() {
        FillRows({"Német", "=", "alma", ""});
        FForm6->Memo1->setFocus();
        // Ctrl+A selects the generated line, so the typed text replaces it.
        QTest::keyClick(FForm6->Memo1, Qt::Key_A, Qt::ControlModifier);
        TypeKeys(FForm6->Memo1, "  HUN >= 'k'  ");
        QTest::keyClick(FForm6->Memo1, Qt::Key_Return);
        TypeKeys(FForm6->Memo1, "And HUN < 'l'");
        // The final Return leaves an empty last line. The lines are trimmed and joined with one
        // space, so that line adds nothing to the filter.
        QTest::keyClick(FForm6->Memo1, Qt::Key_Return);
        ClickSet(true);
        QCOMPARE(Table().Filter(), std::u16string(u"HUN >= 'k' And HUN < 'l'"));
        QCOMPARE(GridEntries(), (QStringList{"Kohl/káposzta", "Brot/kenyér", "klein/kicsi"}));
    }

    void resetThenSetSwitchesAnEmptyFilterOff() {
        FillRows({"Magyar", "=", "alma", ""});
        ClickSet(true);
        QCOMPARE(FCounter->text(), QStringLiteral("1"));
        // The radio button is set to on first, which shows that "Alaphelyzet" turns it back off.
        QTest::mouseClick(FForm6->RadioButton1, Qt::LeftButton, {}, QPoint(6, 8));
        QTest::mouseClick(FForm6->BitBtn3, Qt::LeftButton);
        for (QWidget* input : FForm6->Inputs()) {
            auto* combo = qobject_cast<QComboBox*>(input);
            // The inputs that are not combo boxes are line edits, and all of them must be blank
            // after the reset.
            QCOMPARE(combo ? combo->currentText() : static_cast<QLineEdit*>(input)->text(), QString());
        }
        QVERIFY(FForm6->Memo1->toPlainText().isEmpty());
        QVERIFY(FForm6->RadioButton2->isChecked());
        // The table is not touched until "Beállít".
        QVERIFY(Table().Filtered());
        QTest::mouseClick(FForm6->BitBtn2, Qt::LeftButton);
        QCOMPARE(Table().Filter(), std::u16string());
        QVERIFY(!Table().Filtered());
        QCOMPARE(FForm6->Label2->text(), QStringLiteral("Kikapcsolva"));
        QCOMPARE(FCounter->text(), QString::number(kEntries));
    }

    // Showing the window takes only the on/off state from the table; the rows and the memo keep
    // what was typed and do not reflect the table's filter text.
    void showingTakesTheStateFromTheTableAndKeepsTheInputs() {
        FillRows({"Magyar", "=", "alma", ""});
        const QStringList lines = MemoLines();
        FForm6->hide();
        // The filter is changed behind the window's back while it is hidden, so the check below
        // shows that show() reads the new state.
        Table().SetFilterText(u"HUN = 'utca'");
        Table().SetFiltered(true);
        FForm6->show();
        QCOMPARE(FForm6->Label2->text(), QStringLiteral("Bekapcsolva"));
        QVERIFY(FForm6->RadioButton1->isChecked());
        QCOMPARE(FForm6->ComboBox1->currentText(), QStringLiteral("Magyar"));
        QCOMPARE(FForm6->Edit1->text(), QStringLiteral("alma"));
        QCOMPARE(MemoLines(), lines);
        FForm6->hide();
        Table().SetFiltered(false);
        FForm6->show();
        QCOMPARE(FForm6->Label2->text(), QStringLiteral("Kikapcsolva"));
        QVERIFY(FForm6->RadioButton2->isChecked());
    }

    void theSearchWindowsFindOnlyFilteredEntries() {
        // Narrows the table to the three entries whose HUN lies in [k, l), namely káposzta, kenyér
        // and kicsi, before the search windows open.
        FillRows({"Magyar", ">=", "k", "And"}, {"Magyar", "<", "l", ""});
        ClickSet(true);
        FForm6->hide();
        struct TSearch {
            TSearchForm* Window;
            const char16_t* Column;
            QStringList Keys;      // typed one after the other
            QStringList Expected;  // where the table stands after each
            QStringList Grid;      // the window's grid, top to bottom
        };
        // The keys add up in the search box. "ke" lands on kenyér, and "kez", which no entry
        // starts with, lands on the next entry, kicsi. Adding "m" still leaves the table on kicsi.
        for (const TSearch& search :
             {TSearch{FForm8, u"HUN", {"k", "e", "z", "m"}, {"káposzta", "kenyér", "kicsi", "kicsi"},
                      {"Kohl/káposzta", "Brot/kenyér", "klein/kicsi"}},
              // Haus and Katze are filtered out: the search passes over them.
              TSearch{FForm5, u"DEU", {"H", "a", "u", "s"}, {"klein", "klein", "klein", "klein"},
                      {"Brot/kenyér", "klein/kicsi", "Kohl/káposzta"}}}) {
            TSearchForm* window = search.Window;
            // open() shows the window without blocking, so keys can be typed into it.
            window->open();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            window->activateWindow();
            window->Edit1->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), window->Edit1);
            for (qsizetype i = 0; i < search.Keys.size(); ++i) {
                TypeKeys(window->Edit1, search.Keys[i]);
                QCOMPARE(QString::fromStdU16String(Table().FieldByName(search.Column).AsString()), search.Expected[i]);
            }
            // Searching moves the current record but leaves the filter alone, so three records
            // remain.
            QCOMPARE(Table().RecordCount(), 3);
            QCOMPARE(GridEntries(window->DBGrid1), search.Grid);
            window->hide();
        }
    }

    // SpeedButton1 opens the filter window modally, so the click below does not return until that
    // window closes.
    void theSearchWindowsFilterButtonOpensTheWindowModally() {
        FForm6->hide();
        FForm8->open();
        QVERIFY(QTest::qWaitForWindowExposed(FForm8));
        bool sawModal = false;
        // The zero timer fires inside the filter window's modal loop. It checks that the window is
        // the active modal one, then closes it with "Befejezés" so that the click can return.
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(FForm6->isVisible());
            sawModal = QApplication::activeModalWidget() == FForm6;
            QTest::mouseClick(FForm6->BitBtn1, Qt::LeftButton);
        });
        QTest::mouseClick(FForm8->SpeedButton1, Qt::LeftButton);
        // Set inside the modal loop, so it is already known when the click returns.
        QVERIFY(sawModal);
        QVERIFY(!FForm6->isVisible());
        QVERIFY(FForm8->isVisible());
    }

    void theMenuItemOpensTheWindowModally() {
        FForm6->hide();
        FForm1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(FForm1.get()));
        bool sawModal = false;
        QTest::mouseClick(FForm1->MainMenu1, Qt::LeftButton, {},
                          FForm1->MainMenu1->actionGeometry(FForm1->Mveletek1).center());
        // The operations menu opens from the menu bar; the filter item Szrs1 is clicked in it.
        QMenu* operations = FForm1->Mveletek1->menu<QMenu*>();
        QTRY_VERIFY(operations->isVisible());
        // Runs inside the window's own loop, once it is up.
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(FForm6->isVisible());
            sawModal = FForm6->isModal() && QApplication::activeModalWidget() == FForm6;
            QTest::mouseClick(FForm6->BitBtn1, Qt::LeftButton);
        });
        QTest::mouseClick(operations, Qt::LeftButton, {}, operations->actionGeometry(FForm1->Szrs1).center());
        // QTRY because the menu item may start the window only after the click has returned.
        QTRY_VERIFY(sawModal);
        QTRY_VERIFY(!FForm6->isVisible());
    }
};

// Runs every slot of the test class and returns QTest's result code.
int RunFilterWindowTests(int argc, char** argv) {
    TFilterWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "FilterWindowTest.moc"
