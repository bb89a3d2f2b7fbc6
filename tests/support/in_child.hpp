#pragma once
// Runs a check in a child process under a watchdog, so that a check that would hang or eat
// all memory fails instead of taking the test run (or the machine) with it: an alarm ends a
// child that waits too long, and an address-space limit turns a runaway allocation into an
// error. The limit is left out under the sanitizers, which reserve vast address ranges.
#include <errno.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

namespace ovela::test {

// "exit N" when the child ended by itself with body's answer N (98: it threw), else
// "signal N" (14 is the alarm), for a failure message that tells what happened.
inline std::string in_child(const std::function<int()>& body, unsigned seconds = 10) {
    const pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        ::alarm(seconds);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        unsigned long long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t limit =
            static_cast<rlim_t>(pages) * static_cast<rlim_t>(::getpagesize()) + (rlim_t{512} << 20);
        const rlimit space{limit, limit};
        ::setrlimit(RLIMIT_AS, &space);
#endif
        int code = 98;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "unknown end";
}

}  // namespace ovela::test
