// A forked child process that runs a script step by step with the parent: each
// side sends single bytes (and numbers) through a pipe and waits for the other's
// with a time limit, so a test can never hang. The child ends with _exit and the
// script's result as exit code; an exception in the script gives 100.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

constexpr int kChildTimeoutMs = 5000;

// One end of the two pipes between parent and child.
class TLink {
public:
    TLink() = default;
    TLink(int In, int Out) : FIn(In), FOut(Out) {}

    void Send(char C) const { SendBytes(&C, 1); }
    void SendNumber(int64_t Value) const { SendBytes(&Value, sizeof Value); }

    // The next byte, or false when none comes in time.
    bool Receive(char& C, int TimeoutMs = kChildTimeoutMs) const {
        return ReceiveBytes(&C, 1, TimeoutMs);
    }
    bool Expect(char C, int TimeoutMs = kChildTimeoutMs) const {
        char got = 0;
        return Receive(got, TimeoutMs) && got == C;
    }
    bool ReceiveNumber(int64_t& Value, int TimeoutMs = kChildTimeoutMs) const {
        return ReceiveBytes(&Value, sizeof Value, TimeoutMs);
    }
    // Whether a byte is waiting now.
    bool HasData() const {
        pollfd p{FIn, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }

private:
    void SendBytes(const void* Data, size_t Size) const { (void)!::write(FOut, Data, Size); }
    bool ReceiveBytes(void* Data, size_t Size, int TimeoutMs) const {
        auto* bytes = static_cast<char*>(Data);
        for (size_t done = 0; done < Size;) {
            pollfd p{FIn, POLLIN, 0};
            const int ready = ::poll(&p, 1, TimeoutMs);
            if (ready < 0 && errno == EINTR) continue;
            if (ready != 1) return false;
            const ssize_t n = ::read(FIn, bytes + done, Size - done);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    int FIn = -1;
    int FOut = -1;
};

class TChildProcess {
public:
    // Script: int(const TLink& parent), run in the child.
    template <typename Script> explicit TChildProcess(Script script) {
        int down[2], up[2];
        if (::pipe(down) != 0 || ::pipe(up) != 0) return;
        FPid = ::fork();
        if (FPid == 0) {
            ::close(down[1]);
            ::close(up[0]);
            int code = 100;
            try {
                code = script(TLink(down[0], up[1]));
            } catch (...) {
            }
            ::_exit(code);
        }
        ::close(down[0]);
        ::close(up[1]);
        FLink = TLink(up[0], down[1]);
        FFds[0] = up[0];
        FFds[1] = down[1];
    }
    ~TChildProcess() {
        Kill();
        for (const int fd : FFds)
            if (fd >= 0) ::close(fd);
    }
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    const TLink& Link() const { return FLink; }

    // The child's exit code; -1 when it was killed or did not end in time (it is
    // killed then).
    int Wait(int TimeoutMs = kChildTimeoutMs) {
        if (FPid <= 0) return -1;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
        int status = 0;
        while (::waitpid(FPid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                Kill();
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        FPid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void Kill() {
        if (FPid <= 0) return;
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
        FPid = -1;
    }

private:
    pid_t FPid = -1;
    TLink FLink;
    int FFds[2] = {-1, -1};
};
