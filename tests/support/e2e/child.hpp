#pragma once
// A program under test, started with pipes on its standard input and output: send it lines,
// wait for the lines it prints (JSON lines are parsed), wait for its exit. The child is killed
// when the handle goes away, so a failed test leaves no process behind.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/spawn_arguments.hpp"

namespace ovela::test::e2e {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

class Child {
  public:
    // argv[0] is a path; env adds to (or replaces in) the test's own environment.
    Child(const std::vector<std::string>& argv,
          const std::map<std::string, std::string>& env = {}) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);

        const SpawnArguments spawn(argv, env);
        const int rc =
            posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, spawn.argv(), spawn.envp());
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        if (rc != 0) {
            close(in[1]);
            close(out[0]);
            throw std::runtime_error("spawn " + argv[0] + ": " + std::strerror(rc));
        }
        stdin_ = in[1];
        stdout_ = out[0];
        reader_ = std::thread([this] { read_lines(); });
    }

    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    ~Child() {
        if (!exited()) {
            kill(pid_, SIGKILL);
            wait_exit(5s);
        }
        if (stdin_ >= 0) close(stdin_);
        stop_reading_ = true;
        if (reader_.joinable()) reader_.join();
        close(stdout_);
    }

    pid_t pid() const { return pid_; }

    bool send_line(const std::string& line) {
        std::string text = line + "\n";
        const char* p = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            const ssize_t n = write(stdin_, p, left);
            if (n <= 0) return false;
            p += n;
            left -= std::size_t(n);
        }
        return true;
    }
    bool send(const Json& message) { return send_line(message.dump()); }

    // Waits for the first line not yet taken that satisfies match; takes it.
    std::optional<Json> wait_for(const std::function<bool(const Json&)>& match,
                                 std::chrono::milliseconds timeout = 20s) {
        std::unique_lock lock(mutex_);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            for (auto it = lines_.begin(); it != lines_.end(); ++it) {
                if (match(*it)) {
                    Json found = std::move(*it);
                    lines_.erase(it);
                    return found;
                }
            }
            if (eof_) return std::nullopt;
            if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
        }
    }

    // Waits for a line that is an object holding key (with value, when given).
    std::optional<Json> wait_for_key(const std::string& key,
                                     std::chrono::milliseconds timeout = 20s) {
        return wait_for([&](const Json& j) { return j.is_object() && j.contains(key); }, timeout);
    }

    // Every line printed so far that nobody took, for a failure message.
    std::string unread() {
        std::lock_guard lock(mutex_);
        std::string out;
        for (const auto& line : lines_) out += line.dump() + "\n";
        return out;
    }

    // The exit status, or nothing when the child is still running at the deadline (or was
    // killed by a signal: then -signal).
    std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
        if (status_) return status_;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            int status = 0;
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
                return status_;
            }
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(10ms);
        }
    }
    bool exited() { return wait_exit(0ms).has_value(); }

  private:
    void read_lines() {
        std::string pending;
        char buffer[4096];
        // Polled, so that the handle can stop reading even while a grandchild (a web engine
        // process) still holds the pipe open.
        while (!stop_reading_) {
            pollfd fd{stdout_, POLLIN, 0};
            const int ready = poll(&fd, 1, 100);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) break;
            if (ready == 0) continue;
            const ssize_t n = read(stdout_, buffer, sizeof buffer);
            if (n <= 0) break;
            pending.append(buffer, std::size_t(n));
            std::size_t nl;
            while ((nl = pending.find('\n')) != std::string::npos) {
                std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                Json parsed = Json::parse(line, nullptr, false);
                if (parsed.is_discarded()) parsed = Json(line);  // plain text stays a string
                std::lock_guard lock(mutex_);
                lines_.push_back(std::move(parsed));
                cv_.notify_all();
            }
        }
        std::lock_guard lock(mutex_);
        eof_ = true;
        cv_.notify_all();
    }

    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::atomic<bool> stop_reading_ = false;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Json> lines_;
    bool eof_ = false;
    std::optional<int> status_;
};

}  // namespace ovela::test::e2e
