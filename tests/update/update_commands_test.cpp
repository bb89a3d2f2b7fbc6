#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "tests/support/in_child.hpp"
#include "tests/update/update_fixture.hpp"

namespace ovela::shell::test {
namespace {

TEST(UpdatePercent, RoundedHalfAwayAndCapped) {
    const struct {
        std::uint64_t received, total;
        std::int32_t percent;
    } cases[] = {
        {0, 1000, 0},         {4, 1000, 0},       {5, 1000, 1},      {994, 1000, 99},
        {995, 1000, 100},     {999, 1000, 100},   {1000, 1000, 100}, {1200, 1000, 100},
        {0, 0, -1},           {5000, 0, -1},      {1, 3, 33},        {2, 3, 67},
        {UINT64_MAX, 1, 100}, {1, UINT64_MAX, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(update_percent(c.received, c.total), c.percent) << c.received << "/" << c.total;
}

TEST(UpdateProgressPayload, KeysInOrderCompact) {
    EXPECT_EQ(progress_payload({5, 1000, 1}).dump(), R"({"received":5,"total":1000,"percent":1})");
    EXPECT_EQ(progress_payload({3, 0, -1}).dump(), R"({"received":3,"total":0,"percent":-1})");
}

TEST(PathText, InvalidSequencesBecomeReplacementCharacters) {
    const std::string r = "\xEF\xBF\xBD";
    const struct {
        std::string raw, text;
    } cases[] = {
        {"/tmp/ovela-update/a.exe", "/tmp/ovela-update/a.exe"},
        {"/t\xC3\xA4/\xD9\x86/\xF0\x9F\x98\x80", "/t\xC3\xA4/\xD9\x86/\xF0\x9F\x98\x80"},
        {"/a\xFF"
         "b",
         "/a" + r + "b"},
        {"/a\xC3", "/a" + r},
        {"/a\xE2\x82"
         "b",
         "/a" + r + "b"},                    // a cut three-byte sequence is one replacement
        {"/\xC0\xAF", "/" + r + r},          // overlong forms are never valid
        {"/\xED\xA0\x80", "/" + r + r + r},  // nor are surrogates
        {"/\xF4\x90\x80\x80", "/" + r + r + r + r},
    };
    for (const auto& c : cases) EXPECT_EQ(path_text(c.raw), c.text) << c.raw;
}

TEST_F(UpdateTest, BeginCreatesAnEmptyFileInAPrivateFolder) {
    const auto answer = begin("C:\\Downloads\\My Setup (2).EXE", 1000);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    const fs::path expected = folder() / "MySetup2.EXE";
    EXPECT_EQ(*answer, fw::Json(expected.string()));
    EXPECT_TRUE(fs::is_regular_file(expected));
    EXPECT_EQ(fs::file_size(expected), 0u);
    struct stat info {};
    ASSERT_EQ(::stat(folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    auto fields = slot().lock();
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ((*fields)->path, expected);
    EXPECT_EQ((*fields)->total, 1000u);
    EXPECT_EQ((*fields)->received, 0u);
}

TEST_F(UpdateTest, BeginCreatesMissingParentsOfTheFolder) {
    ::setenv("TMPDIR", (tmp / "not" / "yet").c_str(), 1);
    ASSERT_TRUE(begin("x.deb").has_value());
    EXPECT_TRUE(fs::is_regular_file(tmp / "not" / "yet" / "ovela-update" / "x.deb"));
}

TEST_F(UpdateTest, BeginRefusesBadNamesAndLeavesTheSlotAlone) {
    ASSERT_TRUE(begin("first.deb", 10).has_value());
    EXPECT_EQ(begin("setup/").error(), "bad installer name");
    EXPECT_EQ(begin("update.zip").error(), "unsupported installer kind");
    auto fields = slot().lock();
    EXPECT_EQ((*fields)->path, folder() / "first.deb");
    EXPECT_EQ((*fields)->total, 10u);
}

TEST_F(UpdateTest, BeginArgumentsAreTheBridgesErrors) {
    EXPECT_EQ(ovela_update_begin(request("ovela_update_begin")).error(),
              "invalid args `filename` for command `ovela_update_begin`: command "
              "ovela_update_begin missing required key filename");
    for (const fw::Json& total : {fw::Json(-1), fw::Json(1.5), fw::Json("10")}) {
        const auto answer = begin("x.exe", total);
        ASSERT_FALSE(answer.has_value()) << total;
        EXPECT_TRUE(
            answer.error().starts_with("invalid args `total` for command `ovela_update_begin`: "))
            << answer.error();
    }
    // Nothing was created for the refused calls.
    EXPECT_FALSE(fs::exists(folder() / "x.exe"));

    fw::Json args{{"filename", "x.exe"}, {"total", nullptr}};
    ASSERT_TRUE(ovela_update_begin(request("ovela_update_begin", args)).has_value());
    EXPECT_EQ((*slot().lock())->total, 0u);
}

TEST_F(UpdateTest, BeginAgainStartsOverAndKeepsTheOldFile) {
    ASSERT_TRUE(begin("old.deb", 6).has_value());
    ASSERT_TRUE(chunk("QUJD").has_value());
    ASSERT_TRUE(begin("new.deb", 3).has_value());
    EXPECT_EQ(read_file(folder() / "old.deb"), "ABC");
    {
        auto fields = slot().lock();
        EXPECT_EQ((*fields)->path, folder() / "new.deb");
        EXPECT_EQ((*fields)->received, 0u);
    }
    ASSERT_EQ(chunk("REVG").value(), fw::Json(3u));
    EXPECT_EQ(read_file(folder() / "new.deb"), "DEF");
    EXPECT_EQ(read_file(folder() / "old.deb"), "ABC");

    // The same name again empties the file.
    ASSERT_TRUE(begin("new.deb").has_value());
    EXPECT_EQ(fs::file_size(folder() / "new.deb"), 0u);
}

TEST_F(UpdateTest, ChunksAppendAndReportProgress) {
    ASSERT_TRUE(begin("setup.exe", 1000).has_value());
    const struct {
        std::string data;
        std::uint64_t received;
        std::int32_t percent;
    } steps[] = {
        {"QUJD", 3, 0}, {"QUI", 5, 1},          {"QQ", 6, 1},
        {"Q", 6, 1},    {"QUJD=garbage", 9, 1}, {"QU J\nD", 12, 1},
    };
    for (const auto& s : steps) {
        const auto answer = chunk(s.data);
        ASSERT_TRUE(answer.has_value()) << s.data << ": " << answer.error();
        EXPECT_EQ(*answer, fw::Json(s.received)) << s.data;
    }
    EXPECT_EQ(read_file(folder() / "setup.exe"), "ABCABAABCABC");
    ASSERT_EQ(app.events.size(), std::size(steps));
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(app.events[i].first, "ovela://update-progress");
        EXPECT_EQ(app.events[i].second.dump(),
                  progress_payload({steps[i].received, 1000, steps[i].percent}).dump());
    }
}

TEST_F(UpdateTest, ProgressWithoutTotalIsMinusOne) {
    ASSERT_TRUE(begin("setup.exe").has_value());
    ASSERT_TRUE(chunk("QUJD").has_value());
    ASSERT_TRUE(chunk("QUJDQUJD").has_value());
    ASSERT_EQ(app.events.size(), 2u);
    EXPECT_EQ(app.events[0].second.dump(), R"({"received":3,"total":0,"percent":-1})");
    EXPECT_EQ(app.events[1].second.dump(), R"({"received":9,"total":0,"percent":-1})");
}

TEST_F(UpdateTest, ChunkBeyondTheTotalCapsAtOneHundred) {
    ASSERT_TRUE(begin("setup.exe", 2).has_value());
    ASSERT_TRUE(chunk("QUJD").has_value());
    EXPECT_EQ(app.events.back().second["percent"], 100);
}

TEST_F(UpdateTest, ChunkRefusals) {
    // Without a download: bad data is judged first, good data finds nothing to append to.
    EXPECT_EQ(chunk("QU-JD").error(), "bad base64");
    EXPECT_EQ(chunk("QUJD").error(), "no download in progress");
    EXPECT_EQ(ovela_update_chunk(request("ovela_update_chunk")).error(),
              "invalid args `data` for command `ovela_update_chunk`: command "
              "ovela_update_chunk missing required key data");

    ASSERT_TRUE(begin("setup.exe").has_value());
    ASSERT_TRUE(chunk("QUJD").has_value());
    EXPECT_EQ(chunk("QUJD_").error(), "bad base64");
    EXPECT_EQ(ovela_update_chunk(request("ovela_update_chunk", {{"data", 5}})).error(),
              "invalid args `data` for command `ovela_update_chunk`: invalid type: an integer, "
              "expected a string");
    EXPECT_EQ(read_file(folder() / "setup.exe"), "ABC");
    EXPECT_EQ((*slot().lock())->received, 3u);
    EXPECT_EQ(app.events.size(), 1u);
}

TEST_F(UpdateTest, ChunkAnswersReceivedWhenTheEventCannotBeSent) {
    struct FailingEvents : testing::FakeApp {
        void emit(std::string_view, const fw::Json&) override {
            throw std::runtime_error("event hub failed");
        }
    } failing;
    failing.state().add_if_absent<DownloadSlot>();
    auto on_failing = [&](std::string name, fw::Json args) {
        fw::Request r = request(std::move(name), std::move(args));
        r.app = &failing;
        return r;
    };
    ASSERT_TRUE(ovela_update_begin(on_failing("ovela_update_begin", {{"filename", "a.deb"}})));
    const auto answer = ovela_update_chunk(on_failing("ovela_update_chunk", {{"data", "QUJD"}}));
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, fw::Json(3u));
    EXPECT_EQ(read_file(folder() / "a.deb"), "ABC");
}

// A listener may well call back into the update commands; the slot must be free by then.
TEST_F(UpdateTest, ProgressIsSentWithTheSlotUnlocked) {
    struct Probe : testing::FakeApp {
        void emit(std::string_view, const fw::Json&) override {
            DownloadSlot* slot = state().get<DownloadSlot>();
            // Another thread, joined only after the command has returned: with the slot still
            // held here it waits instead of deadlocking this one. The wait for its answer is
            // a hang bound: a free slot answers at once.
            auto locked = got.get_future();
            other = std::thread([this, slot] { got.set_value(slot->lock().has_value()); });
            free_during_event =
                locked.wait_for(std::chrono::seconds(20)) == std::future_status::ready &&
                locked.get();
        }
        std::promise<bool> got;
        std::thread other;
        bool free_during_event = false;
    } probe;
    probe.state().add_if_absent<DownloadSlot>();
    auto on_probe = [&](std::string name, fw::Json args) {
        fw::Request r = request(std::move(name), std::move(args));
        r.app = &probe;
        return r;
    };
    ASSERT_TRUE(ovela_update_begin(on_probe("ovela_update_begin", {{"filename", "a.deb"}})));
    const auto answer = ovela_update_chunk(on_probe("ovela_update_chunk", {{"data", "QUJD"}}));
    if (probe.other.joinable()) probe.other.join();
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_TRUE(probe.free_during_event);
}

TEST_F(UpdateTest, ChunkDoesNotRecreateADeletedFile) {
    ASSERT_TRUE(begin("setup.exe").has_value());
    ASSERT_TRUE(chunk("QUJD").has_value());
    fs::remove(folder() / "setup.exe");
    EXPECT_EQ(chunk("QUJD").error(), "No such file or directory");
    EXPECT_FALSE(fs::exists(folder() / "setup.exe"));
    EXPECT_EQ((*slot().lock())->received, 3u);
    EXPECT_EQ(app.events.size(), 1u);
}

// A write that runs out of room (here the file size limit, as a full disk would) leaves the
// installer file exactly as counted, so the page can send the same piece again.
TEST_F(UpdateTest, AChunkThatDoesNotFitLeavesNoPartOfItBehind) {
    const std::string first = "installer-start:", piece = "the piece that does not fit";
    ASSERT_TRUE(begin("setup.deb", first.size() + piece.size()).has_value());
    ASSERT_TRUE(chunk(encode_base64(first)).has_value());
    const auto file = folder() / "setup.deb";

    // In a child, with room for only part of the piece: the kernel writes what fits, then
    // refuses the rest with EFBIG.
    const auto child = ovela::test::in_child([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = first.size() + piece.size() / 2;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
        const auto answer = chunk(encode_base64(piece));
        if (answer.has_value()) return 1;
        return answer.error() == std::system_category().message(EFBIG) ? 0 : 2;
    });
    ASSERT_EQ(child, "exit 0") << "1: the chunk fitted, 2: another error";
    EXPECT_EQ(read_file(file), first);

    // The same piece sent again now makes a whole download.
    const auto again = chunk(encode_base64(piece));
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(*again, fw::Json(first.size() + piece.size()));
    EXPECT_EQ(read_file(file), first + piece);
}

TEST_F(UpdateTest, InstallRefusesWhatIsNotAWholeDownload) {
    EXPECT_EQ(install().error(), "no download in progress");

    const struct {
        const char* what;
        std::uint64_t total;
        std::string data;
        std::function<void(const fs::path&)> tamper;
        std::string error;
    } cases[] = {
        {"nothing received", 0, "", [](const fs::path&) {}, "incomplete download"},
        {"999 of 1000", 1000, std::string(1332, 'A'), [](const fs::path&) {}, "size mismatch"},
        {"more than announced", 2, "QUJD", [](const fs::path&) {}, "size mismatch"},
        {"file deleted", 3, "QUJD", [](const fs::path& p) { fs::remove(p); },
         "incomplete download"},
        {"file emptied", 3, "QUJD", [](const fs::path& p) { write_file(p, ""); },
         "incomplete download"},
        {"file grew", 0, "QUJD", [](const fs::path& p) { write_file(p, "ABCD"); },
         "incomplete download"},
        {"file is a link", 0, "QUJD",
         [](const fs::path& p) {
             write_file(p.string() + ".real", "ABC");
             fs::remove(p);
             fs::create_symlink(p.string() + ".real", p);
         },
         "incomplete download"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(begin("setup.deb", c.total).has_value());
        if (!c.data.empty()) {
            ASSERT_TRUE(chunk(c.data).has_value());
        }
        c.tamper(folder() / "setup.deb");
        EXPECT_EQ(install().error(), c.error) << c.what;
        std::error_code ec;
        fs::remove(folder() / "setup.deb.real", ec);
    }
    // Nothing was started, so nothing asks to leave.
    EXPECT_TRUE(app.exit_requests.empty());
}

TEST_F(UpdateTest, ForeignOrLinkedFolderIsRefusedAndNothingIsWritten) {
    const fs::path elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere);
    const struct {
        const char* what;
        std::function<void()> prepare;
    } cases[] = {
        {"owned by another user",
         [&] {
             fs::create_directory(folder());
             ASSERT_EQ(::chown(folder().c_str(), 65534, 65534), 0);
         }},
        {"a link to another folder", [&] { fs::create_directory_symlink(elsewhere, folder()); }},
        {"a plain file", [&] { write_file(folder(), ""); }},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder());
        c.prepare();
        const auto answer = begin("setup.exe");
        ASSERT_FALSE(answer.has_value()) << c.what;
        EXPECT_EQ(answer.error(), "unsafe update folder: not a private directory of this user")
            << c.what;
        EXPECT_TRUE(fs::is_empty(elsewhere)) << c.what;
        EXPECT_FALSE(fs::exists(folder() / "setup.exe")) << c.what;
        EXPECT_FALSE(slot().lock().value()->path.has_value()) << c.what;
    }
}

TEST_F(UpdateTest, FolderSwappedAfterBeginIsRefusedByChunkAndInstall) {
    ASSERT_TRUE(begin("setup.exe").has_value());
    ASSERT_TRUE(chunk("QUJD").has_value());
    const fs::path elsewhere = root / "elsewhere";
    fs::rename(folder(), elsewhere);
    fs::create_directory_symlink(elsewhere, folder());
    EXPECT_EQ(chunk("QUJD").error(), "unsafe update folder: not a private directory of this user");
    EXPECT_EQ(install().error(), "unsafe update folder: not a private directory of this user");
    EXPECT_EQ(read_file(elsewhere / "setup.exe"), "ABC");
}

TEST_F(UpdateTest, InstallerReplacedByALinkIsNotWrittenThrough) {
    ASSERT_TRUE(begin("setup.exe").has_value());
    const fs::path target = root / "target";
    write_file(target, "keep");
    fs::remove(folder() / "setup.exe");
    fs::create_symlink(target, folder() / "setup.exe");
    EXPECT_FALSE(chunk("QUJD").has_value());
    EXPECT_FALSE(begin("setup.exe").has_value());
    EXPECT_EQ(read_file(target), "keep");
}

TEST_F(UpdateTest, OwnFolderOpenToOthersIsClosed) {
    fs::create_directory(folder());
    ASSERT_EQ(::chmod(folder().c_str(), 0777), 0);
    ASSERT_TRUE(begin("setup.exe").has_value());
    struct stat info {};
    ASSERT_EQ(::stat(folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

// Closing a folder that was open to others leaves behind what they put in it meanwhile: a file
// of theirs under the installer's name, or a pipe that would hold up the event loop.
TEST_F(UpdateTest, EntriesPlantedWhileTheFolderWasOpenAreRefused) {
    const struct {
        const char* what;
        std::function<void(const fs::path&)> plant;
        std::string error;
    } cases[] = {
        {"a file of another user",
         [](const fs::path& p) {
             write_file(p, "theirs");
             ASSERT_EQ(::chmod(p.c_str(), 0666), 0);
             ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
         },
         "unsafe installer file: not a regular file of this user"},
        // Nobody reads the pipe, so an open that does not wait is refused at once.
        {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); },
         std::system_category().message(ENXIO)},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder());
        fs::create_directory(folder());
        ASSERT_EQ(::chmod(folder().c_str(), 0777), 0);
        const fs::path planted = folder() / "setup.exe";
        c.plant(planted);

        auto answer = std::async(std::launch::async, [&] { return begin("setup.exe"); });
        // A refusal comes at once; only an open that waits on the entry takes this long.
        if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Give the blocked writer a reader, so the test can end.
            const int reader = ::open(planted.c_str(), O_RDONLY | O_NONBLOCK);
            answer.wait();
            if (reader >= 0) ::close(reader);
            ADD_FAILURE() << c.what << ": begin waited on the planted entry";
            continue;
        }
        const auto result = answer.get();
        ASSERT_FALSE(result.has_value()) << c.what;
        EXPECT_EQ(result.error(), c.error) << c.what;
        EXPECT_FALSE(slot().lock().value()->path.has_value()) << c.what;
        if (fs::is_regular_file(planted)) {
            EXPECT_EQ(read_file(planted), "theirs") << "a refused file is not emptied";
        }
    }
}

TEST_F(UpdateTest, ChunkRefusesAnInstallerFileThatIsNotThisUsers) {
    ASSERT_TRUE(begin("setup.exe").has_value());
    ASSERT_TRUE(chunk("QUJD").has_value());
    ASSERT_EQ(::chown((folder() / "setup.exe").c_str(), 65534, 65534), 0);
    const auto answer = chunk("QUJD");
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "unsafe installer file: not a regular file of this user");
    EXPECT_EQ(read_file(folder() / "setup.exe"), "ABC");
    EXPECT_EQ((*slot().lock())->received, 3u);
    EXPECT_EQ(app.events.size(), 1u);
}

TEST_F(UpdateTest, PoisonedSlotAnswersStatePoisoned) {
    ASSERT_TRUE(begin("setup.exe", 3).has_value());
    try {
        auto fields = slot().lock();
        (*fields)->received = 99;
        throw std::runtime_error("holder failed mid-way");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(begin("setup.exe").error(), "state poisoned");
    EXPECT_EQ(chunk("QUJD").error(), "state poisoned");
    EXPECT_EQ(install().error(), "state poisoned");
    EXPECT_EQ(slot().lock().error(), "state poisoned");
    EXPECT_TRUE(app.events.empty());
}

TEST_F(UpdateTest, GuardLeftNormallyDoesNotPoison) {
    { auto fields = slot().lock(); }
    try {
        // An exception that is already under way when the lock is taken is not the holder's.
        struct Unwind {
            DownloadSlot& s;
            ~Unwind() { auto fields = s.lock(); }
        } unwind{slot()};
        throw std::runtime_error("unrelated");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(slot().lock().has_value());
}

}  // namespace
}  // namespace ovela::shell::test
