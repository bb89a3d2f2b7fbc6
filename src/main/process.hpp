#pragma once
// Starting outside programs: always posix_spawnp with an argument vector, never a shell, so no
// argument is ever read as shell syntax.
#include <expected>
#include <string>
#include <vector>

namespace ovela::shell {

enum class StreamUse {
    Inherit,  // the child shares the shell's stream
    Discard,  // the null device
    Capture,  // a pipe read by run_and_wait (standard output and standard error only)
};

struct Streams {
    StreamUse in = StreamUse::Inherit;  // Capture is taken as Discard for standard input
    StreamUse out = StreamUse::Inherit;
    StreamUse err = StreamUse::Inherit;
};

struct Finished {
    bool exited = false;  // false: ended by a signal
    int status = -1;      // the exit status when exited, else the signal number
    std::string out;      // captured standard output ("" unless captured)
    std::string err;      // captured standard error
    bool succeeded() const { return exited && status == 0; }
};

// Starts argv[0] (looked up on PATH) with argv and waits for it to end. The error is the
// operating system's text for a start or wait failure.
std::expected<Finished, std::string> run_and_wait(const std::vector<std::string>& argv,
                                                  Streams streams = {});

// Starts argv[0] (looked up on PATH) and does not wait for it; a detached thread reaps it, so
// it leaves no zombie behind. Captured streams are taken as discarded. The error is the
// operating system's text for a start failure.
std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv,
                                                Streams streams = {});

}  // namespace ovela::shell
