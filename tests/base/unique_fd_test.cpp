// The descriptor owner: who closes what, and when.
#include "base/unique_fd.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

namespace ovela::base {
namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

std::array<int, 2> make_pipe() {
    std::array<int, 2> fds{-1, -1};
    EXPECT_EQ(::pipe2(fds.data(), O_CLOEXEC), 0);
    return fds;
}

TEST(UniqueFd, ClosesWhatItHoldsWhenDropped) {
    const auto [r, w] = make_pipe();
    {
        unique_fd read_end(r);
        unique_fd write_end(w);
        EXPECT_TRUE(read_end);
        EXPECT_EQ(read_end.get(), r);
        EXPECT_TRUE(is_open(r));
    }
    EXPECT_FALSE(is_open(r));
    EXPECT_FALSE(is_open(w));
    unique_fd none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none.get(), -1);
}

TEST(UniqueFd, MovesHandTheDescriptorOverAndCloseOnlyTheOldOne) {
    const auto [r, w] = make_pipe();
    unique_fd a(r);
    unique_fd b(std::move(a));
    EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_EQ(b.get(), r);
    EXPECT_TRUE(is_open(r));

    unique_fd c(w);
    c = std::move(b);  // c's own descriptor goes, b's comes
    EXPECT_FALSE(is_open(w));
    EXPECT_TRUE(is_open(r));
    EXPECT_EQ(c.get(), r);
    EXPECT_FALSE(b);  // NOLINT(bugprone-use-after-move)

    auto& same = c;
    c = std::move(same);  // onto itself: nothing is closed
    EXPECT_EQ(c.get(), r);
    EXPECT_TRUE(is_open(r));
}

TEST(UniqueFd, ReleaseGivesUpResetReplaces) {
    const auto [r, w] = make_pipe();
    int given = -1;
    {
        unique_fd held(r);
        given = held.release();
        EXPECT_FALSE(held);
    }
    EXPECT_EQ(given, r);
    EXPECT_TRUE(is_open(r));

    unique_fd held(w);
    held.reset(r);
    EXPECT_FALSE(is_open(w));
    EXPECT_EQ(held.get(), r);
    held.reset();
    EXPECT_FALSE(is_open(r));
    EXPECT_FALSE(held);
}

TEST(UniqueFd, CloseReportsAndHoldsNothingAfterwards) {
    const auto [r, w] = make_pipe();
    unique_fd read_end(r);
    EXPECT_TRUE(read_end.close().has_value());
    EXPECT_FALSE(read_end);
    EXPECT_FALSE(is_open(r));
    EXPECT_TRUE(read_end.close().has_value()) << "nothing held, nothing to fail";

    // A descriptor closed behind the owner's back: close says so, and the owner lets it go.
    unique_fd write_end(w);
    ASSERT_EQ(::close(w), 0);
    const auto closed = write_end.close();
    ASSERT_FALSE(closed.has_value());
    EXPECT_EQ(closed.error(), EBADF);
    EXPECT_FALSE(write_end);
}

TEST(UniqueFd, DroppingADescriptorKeepsErrno) {
    const auto [r, w] = make_pipe();
    ASSERT_EQ(::close(w), 0);
    {
        unique_fd stale(w);  // its close fails with EBADF
        unique_fd fine(r);
        errno = ENOSPC;  // the error a caller is about to report
    }
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_FALSE(is_open(r));
}

}  // namespace
}  // namespace ovela::base
