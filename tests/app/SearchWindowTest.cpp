// The German and Hungarian term search windows, driven offscreen with real key
// events on real dictionary tables: one collated as the sample dictionary is
// (DEU German, HUN Hungarian) and one in the engine's own ordering.
#include "BoxAnswerer.h"
#include "DictionaryDir.h"

#include "app/Startup.h"
#include "app/Unit1.h"
#include "app/Unit5.h"
#include "app/Unit8.h"
#include "engine/core/TdbEng.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/ui/Application.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/DBMemo.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// DEU, HUN, LEIR. The Hungarian words hold "c" and "cs" words, "ö" and "ő"
// words; the German ones "Straße" and "Strasse".
const char kWords[] =
    "DEU\tHUN\tLEIR\n"
    "Abend\teste\tfőnév\n"
    "Apfel\talma\tfőnév\n"
    "Haus\tház\tfőnév; das Haus, die Häuser\n"
    "Straße\tutca\tfőnév; die Straße\n"
    "Strasse\tút\tfőnév; svájci írásmód\n"
    "Strand\tstrand\tfőnév\n"
    "Stuhl\tszék\tfőnév\n"
    "Zucker\tcukor\tfőnév\n"
    "Ziel\tcél\tfőnév\n"
    "Schuh\tcipő\tfőnév\n"
    "nur\tcsak\thatározószó\n"
    "Tasse\tcsésze\tfőnév\n"
    "Öl\tolaj\tfőnév\n"
    "fünf\töt\tszámnév\n"
    "fünfzig\tötven\tszámnév\n"
    "er\tő\tnévmás\n"
    "Herbst\tősz\tfőnév\n"
    "Zug\tvonat\tfőnév\n"
    "Zebra\tzebra\tfőnév\n";

// The two dictionaries, made once per run.
const QTemporaryDir& Dictionaries() {
    static QTemporaryDir dir;
    static const bool made = [] {
        MakeDictionary(dir.filePath(QStringLiteral("collated")), kWords);
        MakeDictionary(dir.filePath(QStringLiteral("own")), kWords, false);
        return true;
    }();
    (void)made;
    return dir;
}

// Types the text into the control, one key event for each character; letters
// beyond ASCII come as the key events of a keyboard layout that has them.
void TypeKeys(QWidget* control, const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(control, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, control, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

QString Text(TTdbTable& table, const char16_t* field) {
    return QString::fromStdU16String(table.FieldByName(field).AsString());
}

}  // namespace

class TSearchWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<TForm1> FForm;
    TForm5* FForm5 = nullptr;
    TForm8* FForm8 = nullptr;

    TTdbTable& Table() { return FForm->Table1; }
    QString Index() { return QString::fromStdU16String(FForm->Table1.IndexName()); }

    // The main window on a fresh copy of the dictionary, its search windows created.
    [[nodiscard]] bool Start(const QString& kind) {
        FDir = std::make_unique<QTemporaryDir>();
        if (!CopyFiles(Dictionaries().filePath(kind), FDir->path()))
            return false;
        FForm = std::make_unique<TForm1>();
        FForm->TdbDatabase1.SetLocation(FDir->path().toStdU16String());
        FForm5 = new TForm5(*FForm);
        FForm->Form5 = FForm5;
        FForm8 = new TForm8(*FForm);
        FForm->Form8 = FForm8;
        TApplication::Instance()->SetMainForm(FForm.get());
        FForm->show();
        return QTest::qWaitForWindowExposed(FForm.get()) && Table().Active();
    }

    // Shows the window (as the menu does, without waiting for it to close)
    // and puts the focus into its edit box.
    void Open(TSearchForm* window) {
        window->open();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
        window->Edit1->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), window->Edit1);
    }

    // Types the text key by key; after each key the table stands on the
    // expected entry of the column.
    void TypeAndExpect(TSearchForm* window, const QStringList& keys, const QStringList& expected,
                       const char16_t* column) {
        for (qsizetype i = 0; i < keys.size(); ++i) {
            TypeKeys(window->Edit1, keys[i]);
            QCOMPARE(Text(Table(), column), expected[i]);
        }
    }

    // The column's values in the table's current order.
    QStringList Walk(const char16_t* column) {
        QStringList values;
        for (Table().First(); !Table().Eof(); Table().Next())
            values << Text(Table(), column);
        return values;
    }

private slots:
    void initTestCase() { PrepareApplication(); }

    void cleanup() {
        // The search windows go first: their controls are bound to the main
        // window's data source (the program destroys them first too).
        delete FForm5;
        delete FForm8;
        FForm5 = nullptr;
        FForm8 = nullptr;
        FForm.reset();
        FDir.reset();
    }

    void windowsHaveTheirCaptionsControlsAndOrder() {
        QVERIFY(Start(QStringLiteral("collated")));
        struct TExpected {
            TSearchForm* Window;
            QString Caption, ShortHint, LongHint, FirstTitle, FirstField, SecondTitle, SecondField;
        };
        for (const TExpected& e :
             {TExpected{FForm5, " Német kifejezés keresése:", "Keresendő német kifejezés",
                        "Keresendő német kifejezés megadása !", "Német", "DEU", "Magyar", "HUN"},
              TExpected{FForm8, " Magyar kifejezés keresése:", "Keresendő magyar kifejezés",
                        "Keresendő magyar kifejezés megadása !", "Magyar", "HUN", "Német", "DEU"}}) {
            TSearchForm* w = e.Window;
            Open(w);
            QCOMPARE(w->windowTitle(), e.Caption);
            QCOMPARE(w->size(), QSize(553, 277));
            QCOMPARE(w->minimumSize(), w->maximumSize());
            QCOMPARE(w->frameGeometry().center(), w->screen()->availableGeometry().center());
            QVERIFY(w->windowFlags() & Qt::WindowMinimizeButtonHint);
            QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
            QCOMPARE(w->Edit1->toolTip(), e.ShortHint);
            QCOMPARE(w->Edit1->statusTip(), e.LongHint);
            QCOMPARE(w->Edit1->maxLength(), 40);
            QVERIFY(w->Edit1->styleSheet().contains(QStringLiteral("teal")));
            QCOMPARE(w->SpeedButton1->toolTip(), QStringLiteral("Szűrés"));
            QCOMPARE(w->SpeedButton1->statusTip(), QStringLiteral("Megjelenített adatok szűrése !"));
            QCOMPARE(w->SpeedButton1->focusPolicy(), Qt::NoFocus);
            QCOMPARE(w->BitBtn1->text(), QStringLiteral("Befejezés"));
            QCOMPARE(w->BitBtn1->toolTip(), QStringLiteral("Befejezés !"));
            QCOMPARE(w->Label1->text(), QStringLiteral("Leírás"));
            QVERIFY(w->DBMemo1->isReadOnly());
            QCOMPARE(w->DBMemo1->DataField(), QStringLiteral("LEIR"));
            QVERIFY(w->DBGrid1->ReadOnly());
            QCOMPARE(w->DBGrid1->Options() & dgEditing, 0u);
            QCOMPARE(w->DBGrid1->DataSource(), &FForm->DataSource1);
            QCOMPARE(w->DBGrid1->ColumnCount(), 2);
            for (int i = 0; i < 2; ++i) {
                const TColumn& column = w->DBGrid1->Column(i);
                QCOMPARE(column.Title, i == 0 ? e.FirstTitle : e.SecondTitle);
                QCOMPARE(column.FieldName, i == 0 ? e.FirstField : e.SecondField);
                QCOMPARE(column.Width, 160);
                QVERIFY(column.TitleBold);
                QCOMPARE(column.TitleColor, QColor(0, 0, 128));
                QCOMPARE(column.FontColor, QColor(Qt::blue));
            }
            // Tab order: exit button, edit box, grid, memo; the filter button is passed over.
            QCOMPARE(w->BitBtn1->nextInFocusChain(), static_cast<QWidget*>(w->Edit1));
            w->BitBtn1->setFocus();
            QTest::keyClick(w->BitBtn1, Qt::Key_Tab);
            QTRY_COMPARE(QApplication::focusWidget(), w->Edit1);
            QTest::keyClick(w->Edit1, Qt::Key_Tab);
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->DBGrid1));
            w->close();
        }
    }

    void menuOpensTheWindowsModally() {
        QVERIFY(Start(QStringLiteral("collated")));
        bool sawGerman = false;
        QTimer::singleShot(0, this, [&] {
            sawGerman = FForm5->isVisible() && QApplication::activeModalWidget() == FForm5;
            FForm5->BitBtn1->click();
        });
        FForm->Angol1->trigger();
        QVERIFY(sawGerman);
        QVERIFY(!FForm5->isVisible());
        bool sawHungarian = false;
        QTimer::singleShot(0, this, [&] {
            sawHungarian = FForm8->isVisible() && QApplication::activeModalWidget() == FForm8;
            FForm8->close();
        });
        FForm->Magyar1->trigger();
        QVERIFY(sawHungarian);
        QCOMPARE(Index(), QStringLiteral("HUN"));
    }

    void typingMovesToTheNearestEntryAfterEveryKey_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("collated") << QStringLiteral("collated");
        QTest::newRow("own ordering") << QStringLiteral("own");
    }
    void typingMovesToTheNearestEntryAfterEveryKey() {
        QFETCH(QString, kind);
        QVERIFY(Start(kind));
        Open(FForm5);
        QCOMPARE(Index(), QStringLiteral("DEU"));
        QCOMPARE(Text(Table(), u"DEU"), QStringLiteral("Abend"));
        TypeAndExpect(FForm5, {"S", "t", "u"}, {"Schuh", "Strand", "Stuhl"}, u"DEU");
        // The memo follows the current entry.
        QTRY_COMPARE(FForm5->DBMemo1->toPlainText(), QStringLiteral("főnév"));
        // Backspace searches again with the shorter text.
        QTest::keyClick(FForm5->Edit1, Qt::Key_Backspace);
        QCOMPARE(Text(Table(), u"DEU"), QStringLiteral("Strand"));
        TypeKeys(FForm5->Edit1, QStringLiteral("raße"));
        QCOMPARE(Text(Table(), u"DEU"), QStringLiteral("Straße"));
        QTRY_COMPARE(FForm5->DBMemo1->toPlainText(), QStringLiteral("főnév; die Straße"));
        // A text after every term: the last entry; deleting it all: the first.
        FForm5->Edit1->selectAll();
        TypeKeys(FForm5->Edit1, QStringLiteral("zzz"));
        QCOMPARE(FForm5->Edit1->text(), QStringLiteral("zzz"));
        const QString last = Text(Table(), u"DEU");
        QCOMPARE(last, QStringLiteral("Zug"));
        QCOMPARE(last, Walk(u"DEU").last());
        FForm5->Edit1->setText(QStringLiteral("Straßezzz"));
        FForm5->Edit1->selectAll();
        QTest::keyClick(FForm5->Edit1, Qt::Key_Delete);
        QCOMPARE(FForm5->Edit1->text(), QString());
        QCOMPARE(Text(Table(), u"DEU"), QStringLiteral("Abend"));
    }

    void theFortyFirstCharacterIsRefused() {
        QVERIFY(Start(QStringLiteral("collated")));
        Open(FForm8);
        const QString forty(40, QLatin1Char('a'));
        TypeKeys(FForm8->Edit1, forty + QStringLiteral("b"));
        QCOMPARE(FForm8->Edit1->text(), forty);
        // "a…a" sorts before "alma", the first entry.
        QCOMPARE(Text(Table(), u"HUN"), QStringLiteral("alma"));
    }

    void reopeningClearsTheTextAndShowsTheFirstEntry() {
        QVERIFY(Start(QStringLiteral("collated")));
        Open(FForm5);
        TypeKeys(FForm5->Edit1, QStringLiteral("Tas"));
        QCOMPARE(Text(Table(), u"DEU"), QStringLiteral("Tasse"));
        FForm5->close();
        Open(FForm5);
        QCOMPARE(FForm5->Edit1->text(), QString());
        QCOMPARE(Text(Table(), u"DEU"), QStringLiteral("Abend"));
    }

    void exitButtonSelectsDeuTitleBarKeepsTheIndex() {
        QVERIFY(Start(QStringLiteral("collated")));
        Open(FForm8);
        QCOMPARE(Index(), QStringLiteral("HUN"));
        QTest::mouseClick(FForm8->BitBtn1, Qt::LeftButton);
        QVERIFY(!FForm8->isVisible());
        QCOMPARE(Index(), QStringLiteral("DEU"));

        Open(FForm8);
        FForm8->close();  // what the title bar's close button does
        QCOMPARE(Index(), QStringLiteral("HUN"));
        QCOMPARE(Walk(u"HUN").first(), QStringLiteral("alma"));

        Open(FForm5);
        FForm5->close();
        QCOMPARE(Index(), QStringLiteral("DEU"));
    }

    void searchNeverLandsOnAFilteredOutEntry() {
        QVERIFY(Start(QStringLiteral("collated")));
        Open(FForm5);
        // The filter window's kind of filter: the engine shows only these entries.
        QCOMPARE(TdbTableSetSQLFilter(Table().Handle(), u"DEU <> 'Straße' and DEU <> 'Stuhl' and DEU <> 'Zebra'", 1,
                                      false),
                 int16_t{0});
        Table().First();
        // "Straße" itself is hidden: the search passes on to the next entry shown.
        TypeAndExpect(FForm5, {"S", "t", "r", "a", "ß", "e"}, {"Schuh", "Strand", "Strand", "Strand", "Strasse", "Tasse"},
                      u"DEU");
        for (const auto& [typed, expected] : {std::pair{"Stu", "Tasse"}, std::pair{"Zeb", "Ziel"}, std::pair{"Zz", "Zug"}}) {
            FForm5->Edit1->clear();
            TypeKeys(FForm5->Edit1, QString::fromUtf8(typed));
            QCOMPARE(Text(Table(), u"DEU"), QString::fromUtf8(expected));
        }
        const QStringList shown = Walk(u"DEU");
        QVERIFY(!shown.contains(QStringLiteral("Zebra")));
        QCOMPARE(shown.last(), QStringLiteral("Zug"));
    }

    void enterMovesTheFocusToTheGrid() {
        QVERIFY(Start(QStringLiteral("collated")));
        Open(FForm8);
        TypeKeys(FForm8->Edit1, QStringLiteral("cs"));
        QTest::keyClick(FForm8->Edit1, Qt::Key_Return);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(FForm8->DBGrid1));
        QVERIFY(FForm8->isVisible());
        QCOMPARE(FForm8->Edit1->text(), QStringLiteral("cs"));
        QCOMPARE(Text(Table(), u"HUN"), QStringLiteral("csak"));
        // The keypad's Enter as well.
        FForm8->Edit1->setFocus();
        QTest::keyClick(FForm8->Edit1, Qt::Key_Enter, Qt::KeypadModifier);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(FForm8->DBGrid1));
    }

    void aDatabaseErrorIsShownAndTheWindowStaysUsable() {
        QVERIFY(Start(QStringLiteral("collated")));
        Open(FForm5);
        // The index goes missing under the window: selecting it fails, and the
        // searches with it fail too.
        try {
            Table().SetIndexName(u"GONE");
        } catch (const EDatabaseError&) {
        }
        {
            TBoxAnswerer answerer({QMessageBox::Ok});
            TypeKeys(FForm5->Edit1, QStringLiteral("Z"));
            QTRY_COMPARE(answerer.Seen().size(), 1);
            const TSeenBox& box = answerer.Seen().first();
            QCOMPARE(box.Caption, QStringLiteral("Adatok keresése:"));
            QCOMPARE(box.Text, QStringLiteral("Hiba történt !!!"));
            QCOMPARE(box.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
            QCOMPARE(box.Owner, FForm.get());
        }
        QVERIFY(FForm5->isVisible());
        QCOMPARE(FForm5->Edit1->text(), QStringLiteral("Z"));
        Table().SetIndexName(u"DEU");
        TypeKeys(FForm5->Edit1, QStringLiteral("u"));
        QCOMPARE(Text(Table(), u"DEU"), QStringLiteral("Zucker"));
    }

    void withoutTheTableEachWindowReportsTheClosedDataset() {
        // A directory without the dictionary: the main window reports the failed open.
        FDir = std::make_unique<QTemporaryDir>();
        FForm = std::make_unique<TForm1>();
        FForm->TdbDatabase1.SetLocation(FDir->path().toStdU16String());
        FForm5 = new TForm5(*FForm);
        FForm8 = new TForm8(*FForm);
        TApplication::Instance()->SetMainForm(FForm.get());
        TBoxAnswerer answerer({QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok});
        FForm->show();
        QTRY_COMPARE(answerer.Seen().size(), 1);
        QVERIFY(!Table().Active());

        // Showing the window moves to the first record: the framework's error box.
        Open(FForm8);
        QTRY_COMPARE(answerer.Seen().size(), 2);
        QCOMPARE(answerer.Seen()[1].Icon, QMessageBox::Critical);
        QCOMPARE(answerer.Seen()[1].Text, QStringLiteral("Cannot perform this operation on a closed dataset."));
        // A search is a database error: the window's own message, and it stays up.
        FForm8->Edit1->setFocus();
        TypeKeys(FForm8->Edit1, QStringLiteral("a"));
        QTRY_COMPARE(answerer.Seen().size(), 3);
        QCOMPARE(answerer.Seen()[2].Text, QStringLiteral("Hiba történt !!!"));
        QCOMPARE(answerer.Seen()[2].Caption, QStringLiteral("Adatok keresése:"));
        QVERIFY(FForm8->isVisible());
        QCOMPARE(FForm8->Edit1->text(), QStringLiteral("a"));
    }

    // Where the letters of each language land, as each index orders them.
    void lettersSearchAsTheIndexOrdersThem_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("hungarian");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("landed");
        QTest::addColumn<QString>("before");  // the entry before it in the index
        // Hungarian: "cs" is a letter of its own after "c", "ő" follows "ö".
        QTest::newRow("collated cs") << "collated" << true << "cs" << "csak" << "cukor";
        QTest::newRow("collated c") << "collated" << true << "c" << "cél" << "alma";
        QTest::newRow("collated ö") << "collated" << true << "ö" << "ő" << "olaj";
        QTest::newRow("collated ő") << "collated" << true << "ő" << "ő" << "olaj";
        QTest::newRow("collated öt") << "collated" << true << "öt" << "öt" << "ősz";
        // German: "ß" orders as "ss"; the two spellings apart only by the letter itself.
        QTest::newRow("collated Straße") << "collated" << false << "Straße" << "Straße" << "Strasse";
        QTest::newRow("collated Strasse") << "collated" << false << "Strasse" << "Strasse" << "Strand";
        QTest::newRow("own cs") << "own" << true << "cs" << "csak" << "cipő";
        QTest::newRow("own c") << "own" << true << "c" << "cél" << "alma";
        // The engine's own ordering reads "ö" and "ő" as "o".
        QTest::newRow("own ö") << "own" << true << "ö" << "ő" << "ház";
        QTest::newRow("own ő") << "own" << true << "ő" << "ő" << "ház";
        QTest::newRow("own öt") << "own" << true << "öt" << "öt" << "ősz";
        // The engine's own ordering reads "ß" as "s".
        QTest::newRow("own Straße") << "own" << false << "Straße" << "Straße" << "Strand";
        QTest::newRow("own Strasse") << "own" << false << "Strasse" << "Strasse" << "Straße";
    }
    void lettersSearchAsTheIndexOrdersThem() {
        QFETCH(QString, kind);
        QFETCH(bool, hungarian);
        QFETCH(QString, typed);
        QFETCH(QString, landed);
        QFETCH(QString, before);
        QVERIFY(Start(kind));
        TSearchForm* window = hungarian ? static_cast<TSearchForm*>(FForm8) : FForm5;
        const char16_t* column = hungarian ? u"HUN" : u"DEU";
        Open(window);
        TypeKeys(window->Edit1, typed);
        QCOMPARE(window->Edit1->text(), typed);
        QCOMPARE(Text(Table(), column), landed);
        QTest::keyClick(window->Edit1, Qt::Key_Return);
        QTest::keyClick(window->DBGrid1, Qt::Key_Up);
        QCOMPARE(Text(Table(), column), before);
    }
};

int RunSearchWindowTests(int argc, char** argv) {
    TSearchWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SearchWindowTest.moc"
