/*
 * Starts a program with posix_spawn, drains its standard output and standard error through two
 * pipes, and returns the collected text, exit status and running time. Reading ends when both
 * pipes reach end of file, and the child is reaped only after that. Failing to create the pipes or
 * to start the program throws, so a returned result belongs to a program that did start.
 */
#pragma once
// Runs a program to its end with both output streams captured.
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/spawn_arguments.hpp"

namespace ovela::flows_test {

struct Finished {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
    std::chrono::milliseconds took{0};
};

// argv[0] is what the program sees as its own path; it is started from `path`. env adds to
// the test's own environment; the value UNSET removes a variable.
inline const std::string& UNSET = ovela::test::UNSET_VARIABLE;

inline Finished run_program(const std::string& path, const std::vector<std::string>& argv,
                            const std::map<std::string, std::string>& env = {}) {
    int out[2], err[2];
    // The pipe ends close on exec; the copies made by dup2 as descriptors 1 and 2 do not, so those
    // are what the program keeps.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);

    const ovela::test::SpawnArguments spawn(argv, env);

    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, spawn.argv(), spawn.envp());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or the reads below would never see end of file.
    close(out[1]);
    close(err[1]);
    // posix_spawn returns the error number instead of setting errno.
    if (rc != 0) {
        close(out[0]);
        close(err[0]);
        throw std::runtime_error("spawn " + path + ": " + std::strerror(rc));
    }
    Finished finished;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&finished.out, &finished.err};
    int open_streams = 2;
    while (open_streams > 0) {
        // Both pipes are polled together: reading one to its end first could block forever once
        // the program fills the other.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll skips negative descriptors, so a finished stream is not polled again.
                fds[i].fd = -1;
                --open_streams;
            }
        }
    }
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    finished.took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    // A program killed by a signal has no exit status and yields -1.
    finished.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return finished;
}

}  // namespace ovela::flows_test
