// The control tests share one application object, as the program does.
#include "platform/ui/Application.h"

int RunDBGridTests(int argc, char** argv);
int RunDBEditingTests(int argc, char** argv);
int RunDBNavigatorTests(int argc, char** argv);

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    int failures = RunDBGridTests(argc, argv);
    failures += RunDBEditingTests(argc, argv);
    failures += RunDBNavigatorTests(argc, argv);
    return failures == 0 ? 0 : 1;
}
