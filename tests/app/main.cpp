// The window tests share one application object, as the program does.
#include "DictionaryDir.h"

#include "platform/ui/Application.h"

#include <QDir>
#include <QTemporaryDir>

int RunApplicationTests(int argc, char** argv);
int RunMainWindowTests(int argc, char** argv);
int RunAboutWindowTests(int argc, char** argv);
int RunInformationMenuTests(int argc, char** argv);
int RunSystemFiguresTests(int argc, char** argv);
int RunUpdateRequestTests(int argc, char** argv);
int RunFilterWindowTests(int argc, char** argv);
int RunSearchWindowTests(int argc, char** argv);
int RunWindowLooksTests(int argc, char** argv);

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    // The main window opens the dictionary of the working directory.
    QTemporaryDir workDir;
    // The dictionary is copied in and the working directory moved there before any test runs, so
    // windows that open it by a relative path find it. workDir is removed only when main returns.
    CopyDictionaryInto(workDir.path());
    QDir::setCurrent(workDir.path());
    // Every suite runs whatever the earlier ones reported. Their failure counts add up, and any
    // failure makes the exit code 1.
    int failures = RunApplicationTests(argc, argv);
    failures += RunMainWindowTests(argc, argv);
    failures += RunAboutWindowTests(argc, argv);
    failures += RunInformationMenuTests(argc, argv);
    failures += RunSystemFiguresTests(argc, argv);
    failures += RunUpdateRequestTests(argc, argv);
    failures += RunFilterWindowTests(argc, argv);
    failures += RunSearchWindowTests(argc, argv);
    failures += RunWindowLooksTests(argc, argv);
    return failures == 0 ? 0 : 1;
}
