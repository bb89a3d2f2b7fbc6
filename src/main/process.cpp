#include "src/main/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>

#include "base/unique_fd.hpp"

extern char** environ;

namespace ovela::shell {
namespace {

std::string os_text(int error) { return std::system_category().message(error); }

// Keeps a descriptor away from 0, 1 and 2: dup2 onto itself would not clear close-on-exec,
// and the child would then lose the stream.
std::expected<base::unique_fd, std::string> above_std(base::unique_fd fd) {
    if (fd.get() > 2) return fd;
    int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return std::unexpected(os_text(errno));
    return base::unique_fd(moved);
}

std::expected<base::unique_fd, std::string> open_null() {
    int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_text(errno));
    return above_std(base::unique_fd(fd));
}

struct Pipe {
    base::unique_fd read, write;
};

std::expected<Pipe, std::string> open_pipe() {
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) return std::unexpected(os_text(errno));
    base::unique_fd r(fds[0]), w(fds[1]);
    auto rr = above_std(std::move(r));
    if (!rr) return std::unexpected(rr.error());
    auto ww = above_std(std::move(w));
    if (!ww) return std::unexpected(ww.error());
    return Pipe{std::move(*rr), std::move(*ww)};
}

class FileActions {
  public:
    FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    ~FileActions() {
        if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    bool ok() const { return ok_; }
    int dup2(int fd, int target) {
        return ::posix_spawn_file_actions_adddup2(&actions_, fd, target);
    }
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

class SpawnAttr {
  public:
    SpawnAttr() {
        ok_ = ::posix_spawnattr_init(&attr_) == 0;
        if (!ok_) return;
        // The child starts with no blocked signals and with SIGPIPE at its default, whatever
        // the calling thread (an event loop, a worker pool) has set for itself.
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        ok_ =
            ::posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
            ::posix_spawnattr_setsigdefault(&attr_, &defaults) == 0 &&
            ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    }
    ~SpawnAttr() { ::posix_spawnattr_destroy(&attr_); }
    SpawnAttr(const SpawnAttr&) = delete;
    SpawnAttr& operator=(const SpawnAttr&) = delete;
    bool ok() const { return ok_; }
    posix_spawnattr_t* get() { return &attr_; }

  private:
    posix_spawnattr_t attr_{};
    bool ok_ = false;
};

struct Started {
    pid_t pid = -1;
    base::unique_fd out, err;  // read ends of captured streams
};

std::expected<Started, std::string> start(const std::vector<std::string>& argv, Streams streams,
                                          bool allow_capture) {
    if (argv.empty()) return std::unexpected(os_text(EINVAL));

    FileActions actions;
    SpawnAttr attr;
    if (!actions.ok() || !attr.ok()) return std::unexpected(os_text(ENOMEM));

    std::optional<base::unique_fd> null_fd;
    auto null_device = [&]() -> std::expected<int, std::string> {
        if (!null_fd) {
            auto opened = open_null();
            if (!opened) return std::unexpected(opened.error());
            null_fd = std::move(*opened);
        }
        return null_fd->get();
    };

    Started started;
    std::optional<Pipe> out_pipe, err_pipe;
    auto wire = [&](StreamUse use, int target, std::optional<Pipe>& pipe,
                    base::unique_fd& read_end) -> std::expected<void, std::string> {
        if (use == StreamUse::Capture && (!allow_capture || target == STDIN_FILENO))
            use = StreamUse::Discard;
        if (use == StreamUse::Inherit) return {};
        int fd = -1;
        if (use == StreamUse::Discard) {
            auto null = null_device();
            if (!null) return std::unexpected(null.error());
            fd = *null;
        } else {
            auto opened = open_pipe();
            if (!opened) return std::unexpected(opened.error());
            pipe = std::move(*opened);
            fd = pipe->write.get();
        }
        if (int e = actions.dup2(fd, target); e != 0) return std::unexpected(os_text(e));
        if (pipe) read_end = std::move(pipe->read);
        return {};
    };
    base::unique_fd unused;
    std::optional<Pipe> no_pipe;
    if (auto w = wire(streams.in, STDIN_FILENO, no_pipe, unused); !w)
        return std::unexpected(w.error());
    if (auto w = wire(streams.out, STDOUT_FILENO, out_pipe, started.out); !w)
        return std::unexpected(w.error());
    if (auto w = wire(streams.err, STDERR_FILENO, err_pipe, started.err); !w)
        return std::unexpected(w.error());

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    if (int e = ::posix_spawnp(&pid, args[0], actions.get(), attr.get(), args.data(), environ);
        e != 0)
        return std::unexpected(os_text(e));
    started.pid = pid;
    // The write ends close here (the pipes go out of scope), so the reader sees the end of
    // the stream when the child and its own children are done with it.
    return started;
}

std::expected<Finished, std::string> wait_for(pid_t pid) {
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0) {
        if (errno != EINTR) return std::unexpected(os_text(errno));
    }
    Finished done;
    if (WIFEXITED(raw)) {
        done.exited = true;
        done.status = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        done.status = WTERMSIG(raw);
    }
    return done;
}

void drain(base::unique_fd& out, base::unique_fd& err, std::string& out_text,
           std::string& err_text) {
    std::array<char, 4096> buffer{};
    while (out.get() >= 0 || err.get() >= 0) {
        std::array<pollfd, 2> fds{pollfd{out.get(), POLLIN, 0}, pollfd{err.get(), POLLIN, 0}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        auto take = [&](pollfd& p, base::unique_fd& fd, std::string& text) {
            if (fd.get() < 0 || p.revents == 0) return;
            ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
            if (n > 0) {
                text.append(buffer.data(), static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fd.reset();
            }
        };
        take(fds[0], out, out_text);
        take(fds[1], err, err_text);
    }
}

}  // namespace

std::expected<Finished, std::string> run_and_wait(const std::vector<std::string>& argv,
                                                  Streams streams) {
    auto started = start(argv, streams, true);
    if (!started) return std::unexpected(started.error());
    std::string out, err;
    drain(started->out, started->err, out, err);
    auto done = wait_for(started->pid);
    if (!done) return std::unexpected(done.error());
    done->out = std::move(out);
    done->err = std::move(err);
    return done;
}

std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv,
                                                Streams streams) {
    auto started = start(argv, streams, false);
    if (!started) return std::unexpected(started.error());
    pid_t pid = started->pid;
    try {
        std::thread([pid] { (void)wait_for(pid); }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child still runs; it stays a zombie until the shell ends.
    }
    return {};
}

}  // namespace ovela::shell
