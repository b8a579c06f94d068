// Update.exe REQUESTFILE: the updater the dictionary starts with its request
// file "update.nfo". It reads and decodes the request, prints the twelve texts,
// and shows them in a window when there is a display. It fetches nothing and
// starts nothing.
#include "tools/updater/RequestFile.h"
#include "tools/updater/RequestWindow.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: Update.exe REQUESTFILE\n");
        return 2;
    }
    std::vector<std::string> texts;
    try {
        texts = ReadRequestFile(argv[1]);
    } catch (const ERequestFileError& error) {
        std::fprintf(stderr, "Update.exe: %s\n", error.what());
        return 1;
    }
    for (const std::string& text : texts) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);

    if (DisplayAvailable()) {
        QApplication app(argc, argv);
        ShowRequestWindow(texts);
    }
    return 0;
}
