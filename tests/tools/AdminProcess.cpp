/*
 * Runs lexorda-admin from LEXORDA_BIN_DIR as a child process, with its standard output and
 * standard error sent into two pipes. It reads both pipes to their end, then waits for the child
 * and returns its exit code together with the captured texts.
 */
#include "AdminProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace {

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    return text;
}

} // namespace

TAdminResult RunAdmin(const std::vector<std::string>& args) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close(outPipe[0]);
        close(errPipe[0]);
        const std::string program = std::string(LEXORDA_BIN_DIR) + "/lexorda-admin";
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails, so the caller sees exit code 127.
        _exit(127);
    }
    // The parent closes its write ends so that read returns 0 once the child has exited; while
    // they stay open, ReadAll would keep waiting.
    close(outPipe[1]);
    close(errPipe[1]);
    // Outputs are small; reading one pipe to its end before the other cannot block the child.
    TAdminResult result{0, ReadAll(outPipe[0]), ReadAll(errPipe[0])};
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal, such as a kill, gives -1 instead of an exit code.
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
