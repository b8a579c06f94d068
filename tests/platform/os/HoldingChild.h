// A forked child process that runs a setup step (open a file, take a lock), tells
// the parent whether it worked, and then holds on to everything until it is
// killed. Killing it with SIGKILL shows what survives a process that dies.
#pragma once

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

class HoldingChild {
public:
    template <typename Setup> explicit HoldingChild(Setup setup) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        FPid = ::fork();
        if (FPid == 0) {
            ::close(fds[0]);
            const char result = setup() ? '1' : '0';
            (void)!::write(fds[1], &result, 1);
            for (;;) ::pause();
        }
        ::close(fds[1]);
        char result = '0';
        FReady = FPid > 0 && ::read(fds[0], &result, 1) == 1 && result == '1';
        ::close(fds[0]);
    }
    ~HoldingChild() { Kill(); }
    HoldingChild(const HoldingChild&) = delete;
    HoldingChild& operator=(const HoldingChild&) = delete;

    bool Ready() const { return FReady; }

    void Kill() {
        if (FPid <= 0) return;
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
        FPid = -1;
    }

private:
    pid_t FPid = -1;
    bool FReady = false;
};
