// lexorda-guide-pdf SOURCE OUTPUT: typesets the user guide, written in
// Markdown, into a PDF with page numbers. Runs at build time; needs no display
// (start it with QT_QPA_PLATFORM=offscreen).
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <cstdio>

namespace {

// Tables get thin single rules and some air in the cells.
void StyleTables(QTextDocument& document) {
    for (QTextFrame* frame : document.rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (!table)
            continue;
        QTextTableFormat format = table->format();
        format.setBorderCollapse(true);
        format.setBorder(1);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorderBrush(QColor(0x80, 0x90, 0xa0));
        format.setCellPadding(3);
        format.setCellSpacing(0);
        table->setFormat(format);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Fonts and page layout need a GUI application.
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: lexorda-guide-pdf SOURCE OUTPUT\n");
        return 2;
    }
    const QString sourcePath = QString::fromLocal8Bit(argv[1]);
    const QString outputPath = QString::fromLocal8Bit(argv[2]);

    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "lexorda-guide-pdf: cannot read %s: %s\n", argv[1], qPrintable(source.errorString()));
        return 1;
    }
    const QString markdown = QString::fromUtf8(source.readAll());
    if (markdown.trimmed().isEmpty()) {
        std::fprintf(stderr, "lexorda-guide-pdf: %s is empty\n", argv[1]);
        return 1;
    }

    QTextDocument document;
    document.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    document.setMarkdown(markdown);
    StyleTables(document);

    // Removed first, so a failed run leaves no stale guide behind.
    QFile::remove(outputPath);
    {
        QPdfWriter writer(outputPath);
        writer.setTitle(QStringLiteral("Lexorda – Leírás"));
        writer.setCreator(QStringLiteral("Lexorda"));
        writer.setPageSize(QPageSize(QPageSize::A4));
        // The document keeps its own margin of 2 cm around the text and the
        // page numbers.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        document.print(&writer);
    }
    if (QFile(outputPath).size() == 0) {
        std::fprintf(stderr, "lexorda-guide-pdf: cannot write %s\n", argv[2]);
        QFile::remove(outputPath);
        return 1;
    }
    return 0;
}
