// lexorda-screenshots OUTDIR: starts the application as the program does, in
// a working directory that holds the dictionary, creates every window and
// saves a picture of each as OUTDIR/<window>.png.
// Meant to run offscreen (QT_QPA_PLATFORM=offscreen).
#include "app/Startup.h"
#include "app/Windows.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/Unit5.h"
#include "app/Unit6.h"
#include "app/Unit7.h"
#include "app/Unit8.h"
#include "platform/ui/Application.h"
#include "platform/ui/DBGrid.h"
#include "tools/screenshots/DataControlsWindow.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QWidget>

#include <cstdio>

namespace {

bool SaveWindow(QWidget& window, const QDir& outDir, const QString& name) {
    window.show();
    QCoreApplication::processEvents();
    const QString path = outDir.filePath(name + QStringLiteral(".png"));
    if (!window.grab().save(path)) {
        std::fprintf(stderr, "lexorda-screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// The maintenance window while an entry is being edited: the first entry
// with a description, its German term open in the grid's editor.
bool SaveMaintenanceWindow(TForm1& form1, TForm2& form2, const QDir& outDir) {
    form2.show();
    QCoreApplication::processEvents();
    TTdbTable& table = form1.Table1;
    try {
        for (int i = 0; i < 50 && !table.Eof() && table.FieldByName(u"LEIR").AsString().empty(); ++i)
            table.Next();
        form2.DBGrid1->setFocus();
        form2.DBGrid1->ShowEditor();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lexorda-screenshots: %s\n", error.what());
        return false;
    }
    const bool saved = SaveWindow(form2, outDir, QStringLiteral("maintenance"));
    // The picture was all the edit was for.
    table.Cancel();
    form2.hide();
    return saved;
}

// A search window after the user typed a word: the grid stands on the nearest
// entry and the memo shows its description.
bool SaveSearchWindow(TSearchForm& window, const QDir& outDir, const QString& name, const QString& typed) {
    window.show();
    QCoreApplication::processEvents();
    window.Edit1->setText(typed);
    return SaveWindow(window, outDir, name);
}

}  // namespace

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: lexorda-screenshots OUTDIR\n");
        return 2;
    }
    const QDir outDir(QString::fromLocal8Bit(argv[1]));
    if (!outDir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "lexorda-screenshots: cannot create %s\n", argv[1]);
        return 1;
    }
    PrepareApplication();

    TDictionaryWindows windows(app);
    TForm1& form1 = windows.Form1;
    TForm2& form2 = windows.Form2;
    TForm5& form5 = windows.Form5;
    TForm6& form6 = windows.Form6;
    TForm7& form7 = windows.Form7;
    TForm8& form8 = windows.Form8;

    // The main window opens the dictionary of the working directory as it is
    // shown; without it there is nothing true to show.
    form1.show();
    if (!form1.Table1.Active()) {
        std::fprintf(stderr, "lexorda-screenshots: no dictionary table (Deu_Hun) in the working directory\n");
        return 1;
    }
    bool ok = SaveWindow(form1, outDir, QStringLiteral("main"));
    ok = SaveWindow(form7, outDir, QStringLiteral("about")) && ok;
    ok = SaveMaintenanceWindow(form1, form2, outDir) && ok;
    // The filter window with both rows filled, as after the user left the last input.
    form6.ComboBox1->setEditText(QStringLiteral("Német"));
    form6.ComboBox2->setEditText(QStringLiteral("="));
    form6.Edit1->setText(QStringLiteral("alma"));
    form6.ComboBox3->setEditText(QStringLiteral("Or"));
    form6.ComboBox4->setEditText(QStringLiteral("Magyar"));
    form6.ComboBox5->setEditText(QStringLiteral(">="));
    form6.Edit2->setText(QStringLiteral("k"));
    form6.RebuildMemo();
    ok = SaveWindow(form6, outDir, QStringLiteral("filter")) && ok;
    ok = SaveSearchWindow(form5, outDir, QStringLiteral("search-german"), QStringLiteral("Stra")) && ok;
    form5.hide();
    ok = SaveSearchWindow(form8, outDir, QStringLiteral("search-hungarian"), QStringLiteral("cs")) && ok;
    form8.hide();
    TDataControlsWindow dataControls(&form1);
    dataControls.setWindowFlag(Qt::Window);
    ok = SaveWindow(dataControls, outDir, QStringLiteral("data-controls")) && ok;
    return ok ? 0 : 1;
}
