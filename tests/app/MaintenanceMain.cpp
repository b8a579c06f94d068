// The maintenance window's tests change the dictionary, so they run in a
// program of their own, each test on a fresh copy of the small dictionary.
#include "platform/ui/Application.h"

int RunMaintenanceWindowTests(int argc, char** argv);

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    return RunMaintenanceWindowTests(argc, argv) == 0 ? 0 : 1;
}
