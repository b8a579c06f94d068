// Lexorda: the German–Hungarian dictionary.
#include "app/Startup.h"
#include "app/Windows.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    // Runs after the application object exists and before any window is created.
    PrepareApplication();

    TDictionaryWindows windows(app);
    windows.Form1.show();
    return app.exec();
}
