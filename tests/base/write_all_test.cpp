// The write-everything loop against pipes: interrupted and short writes are carried on, the
// first real error is answered with its errno.
#include "base/write_all.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <expected>
#include <string>
#include <thread>

#include "base/unique_fd.hpp"

namespace ovela::base {
namespace {

struct Pipe {
    unique_fd read, write;
};

Pipe make_pipe() {
    std::array<int, 2> fds{-1, -1};
    EXPECT_EQ(::pipe2(fds.data(), O_CLOEXEC), 0);
    return {unique_fd(fds[0]), unique_fd(fds[1])};
}

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return bytes;
}

std::atomic<int> interruptions{0};
void count_interruption(int) { ++interruptions; }

// Installs a handler without SA_RESTART for the test's life, so that a signal makes a blocked
// write return early: -1 with EINTR, or the count of the bytes it did write.
class InterruptingSignal {
  public:
    InterruptingSignal() {
        struct sigaction action {};
        action.sa_handler = count_interruption;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(SIGUSR1, &action, &old_);
    }
    ~InterruptingSignal() { ::sigaction(SIGUSR1, &old_, nullptr); }
    InterruptingSignal(const InterruptingSignal&) = delete;
    InterruptingSignal& operator=(const InterruptingSignal&) = delete;

  private:
    struct sigaction old_ {};
};

TEST(WriteAll, CarriesOnThroughInterruptedAndShortWrites) {
    InterruptingSignal signal;
    interruptions = 0;
    Pipe pipe = make_pipe();
    (void)::fcntl(pipe.write.get(), F_SETPIPE_SZ, 4096);  // small, so the writer blocks often
    const std::string bytes = pattern(1 << 20);

    std::expected<void, int> result = std::unexpected(0);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        result = write_all(pipe.write.get(), bytes);
        pipe.write.reset();
        done = true;
    });
    // Read slowly, in small pieces, and interrupt the blocked writer before each one.
    std::string received;
    std::array<char, 1024> buffer{};
    for (;;) {
        if (!done) ::pthread_kill(writer.native_handle(), SIGUSR1);
        const ssize_t n = ::read(pipe.read.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        ASSERT_GE(n, 0) << std::strerror(errno);
        if (n == 0) break;
        received.append(buffer.data(), static_cast<std::size_t>(n));
    }
    writer.join();
    EXPECT_TRUE(result.has_value()) << (result ? 0 : result.error());
    EXPECT_EQ(received.size(), bytes.size());
    EXPECT_TRUE(received == bytes) << "the bytes arrived changed or out of order";
    EXPECT_GT(interruptions.load(), 0) << "no signal reached the writer: nothing was interrupted";
}

TEST(WriteAll, AnswersTheErrnoOfTheFirstFailure) {
    // A pipe nobody reads: EPIPE (SIGPIPE ignored, as a caller that writes to pipes does).
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &old);
    Pipe pipe = make_pipe();
    pipe.read.reset();
    EXPECT_EQ(write_all(pipe.write.get(), "lost"), std::unexpected(EPIPE));
    ::sigaction(SIGPIPE, &old, nullptr);

    // A device that is always full.
    unique_fd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full);
    EXPECT_EQ(write_all(full.get(), "x"), std::unexpected(ENOSPC));

    // No descriptor at all.
    EXPECT_EQ(write_all(-1, "x"), std::unexpected(EBADF));
}

TEST(WriteAll, NothingToWriteWritesNothing) {
    Pipe pipe = make_pipe();
    EXPECT_TRUE(write_all(pipe.write.get(), "").has_value());
    ASSERT_EQ(::fcntl(pipe.read.get(), F_SETFL, O_NONBLOCK), 0);
    char byte = 0;
    EXPECT_EQ(::read(pipe.read.get(), &byte, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
}

}  // namespace
}  // namespace ovela::base
