// The speech commands run against stand-in `which` and `spd-say` scripts in a private folder
// that is the whole of PATH; the stand-ins record how they were called.
#include "src/main/speech.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/command.hpp"

namespace fs = std::filesystem;
using ovela::fw::Json;
using ovela::fw::Request;
using namespace std::chrono_literals;

namespace {

constexpr char ARG_END = '\x1f';
constexpr char CALL_END = '\x1e';

using Call = std::vector<std::string>;

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<Call> parse_calls(const std::string& log) {
    std::vector<Call> calls;
    Call current;
    std::string arg;
    for (char c : log) {
        if (c == ARG_END) {
            current.push_back(arg);
            arg.clear();
        } else if (c == CALL_END) {
            calls.push_back(current);
            current.clear();
        } else {
            arg.push_back(c);
        }
    }
    return calls;
}

// Children of this process, live or not yet reaped.
int child_count() {
    const std::string me = std::to_string(getpid());
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state, ppid;
        rest >> state >> ppid;
        if (ppid == me) ++count;
    }
    return count;
}

// How long a test waits for a stand-in before it calls it hung: they run for milliseconds.
constexpr auto HANG_BOUND = 30s;

// Waits until every child of this process has ended and been reaped; false when one is still
// there after HANG_BOUND.
bool wait_for_children() {
    const auto until = std::chrono::steady_clock::now() + HANG_BOUND;
    while (child_count() > 0) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

Request speak_request(Json args) {
    Request r;
    r.name = "tts_speak";
    r.payload = std::move(args);
    return r;
}

Request bare_request(const std::string& name) {
    Request r;
    r.name = name;
    r.payload = Json::object();
    return r;
}

std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

class Speech : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ovela-speech-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        const char* path = std::getenv("PATH");
        if (path != nullptr) saved_path_ = path;
        setenv("PATH", dir_.c_str(), 1);
    }
    void TearDown() override {
        // A speaking stand-in may still be finishing; let it go before the folder does.
        EXPECT_TRUE(wait_for_children());
        if (saved_path_) setenv("PATH", saved_path_->c_str(), 1);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    void write_script(const std::string& name, const std::string& body) {
        const fs::path file = dir_ / name;
        std::ofstream(file) << "#!/bin/sh\n" << body;
        fs::permissions(file, fs::perms::owner_all);
    }
    // `which` answers with status for every program it is asked about.
    void install_which(int status) {
        write_script("which", "printf '%s\\n' \"$*\" >> '" + (dir_ / "which.log").string() +
                                  "'\nexit " + std::to_string(status) + "\n");
    }
    void install_spd_say() {
        write_script("spd-say",
                     "out=''\nfor a in \"$@\"; do out=\"$out$a$(printf '\\037')\"; done\n"
                     "printf '%s\\036' \"$out\" >> '" +
                         (dir_ / "spd-say.log").string() + "'\n");
    }
    void install_engine() {
        install_which(0);
        install_spd_say();
    }

    std::vector<Call> spd_say_calls() { return parse_calls(slurp(dir_ / "spd-say.log")); }
    int which_calls() {
        std::ifstream in(dir_ / "which.log");
        int lines = 0;
        for (std::string line; std::getline(in, line);) ++lines;
        return lines;
    }

    // The speaking run is not waited for by the command: wait until it has written its call.
    std::vector<Call> wait_for_calls(std::size_t count) {
        const auto until = std::chrono::steady_clock::now() + HANG_BOUND;
        for (;;) {
            auto calls = spd_say_calls();
            if (calls.size() >= count || std::chrono::steady_clock::now() >= until) return calls;
            std::this_thread::sleep_for(10ms);
        }
    }

    // Runs tts_speak, expects null, and answers the arguments the speaking run received after
    // checking that the silencing run came first.
    Call speak(Json args) {
        auto answer = ovela::shell::tts_speak(speak_request(std::move(args)));
        EXPECT_TRUE(answer.has_value()) << answer.error();
        if (answer) {
            EXPECT_TRUE(answer->is_null());
        }
        auto calls = wait_for_calls(2);
        fs::remove(dir_ / "spd-say.log");
        if (calls.size() != 2) {
            ADD_FAILURE() << "expected the silencing and the speaking run, got " << calls.size();
            return {};
        }
        EXPECT_EQ(calls[0], Call{"-C"});
        return calls[1];
    }

    // Nothing may reach the speech program: the silencing run is waited for, and a speaking
    // run, once started, is a child of this process until it has ended, having written its
    // call. So with no child left, the log holds every call there was.
    void expect_nothing_run() {
        EXPECT_TRUE(wait_for_children());
        EXPECT_FALSE(fs::exists(dir_ / "spd-say.log"));
    }

    fs::path dir_;
    std::optional<std::string> saved_path_;
};

TEST_F(Speech, RateBecomesTheSpeechProgramsPercentage) {
    install_engine();
    struct Case {
        Json rate;  // null: the key is left out
        bool send_key;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {nullptr, false, "0"}, {nullptr, true, "0"}, {1.0, true, "0"},     {1, true, "0"},
        {0.5, true, "-50"},    {1.5, true, "50"},    {1.125, true, "13"},  {0.875, true, "-13"},
        {2.0, true, "100"},    {7.5, true, "100"},   {1e300, true, "100"}, {0.1, true, "-90"},
        {0.01, true, "-90"},   {-3, true, "-90"},    {0, true, "-90"},     {1.004, true, "0"},
        {1.006, true, "1"},
    };
    for (const auto& c : cases) {
        Json args = {{"text", "hello"}};
        if (c.send_key) args["rate"] = c.rate;
        EXPECT_EQ(speak(args), (Call{"-r", c.expected, "--", "hello"})) << args.dump();
    }
}

TEST_F(Speech, LanguagePartOfLang) {
    install_engine();
    struct Case {
        std::optional<std::string> lang;
        Call expected;
    };
    const std::vector<Case> cases = {
        {"fa-IR", {"-r", "0", "-l", "fa", "--", "salam"}},
        {"en_US", {"-r", "0", "-l", "en", "--", "salam"}},
        {"de", {"-r", "0", "-l", "de", "--", "salam"}},
        {"zh-Hant_TW", {"-r", "0", "-l", "zh", "--", "salam"}},
        {"-x", {"-r", "0", "-l", "", "--", "salam"}},
        {"", {"-r", "0", "-l", "", "--", "salam"}},
        {std::nullopt, {"-r", "0", "--", "salam"}},
    };
    for (const auto& c : cases) {
        Json args = {{"text", "salam"}};
        if (c.lang) args["lang"] = *c.lang;
        EXPECT_EQ(speak(args), c.expected) << args.dump();
    }
    // A null lang counts as not given.
    EXPECT_EQ(speak({{"text", "salam"}, {"lang", nullptr}}), (Call{"-r", "0", "--", "salam"}));
}

TEST_F(Speech, TextIsCutToFourHundredCharactersAndOtherwiseUntouched) {
    install_engine();
    const std::string emoji = "\xF0\x9F\x98\x80";  // one scalar value, four bytes, two UTF-16 units
    const std::string persian = "\xD8\xB3";        // one scalar value, two bytes
    struct Case {
        std::string text;
        std::string spoken;
    };
    const std::vector<Case> cases = {
        {std::string(500, 'a'), std::string(400, 'a')},
        {std::string(400, 'b'), std::string(400, 'b')},
        {repeat(emoji, 400), repeat(emoji, 400)},
        {repeat(emoji, 401), repeat(emoji, 400)},
        {repeat(persian, 399) + "xyz", repeat(persian, 399) + "x"},
        {" word ", " word "},
        {"\n line one\nline two \t", "\n line one\nline two \t"},
        // Page text that looks like an option is still the text.
        {"-C", "-C"},
        {"--rate=100 loud", "--rate=100 loud"},
    };
    for (const auto& c : cases) {
        Call call = speak({{"text", c.text}});
        ASSERT_EQ(call.size(), 4u);
        EXPECT_EQ(call[2], "--");
        EXPECT_EQ(call[3], c.spoken) << "text of " << c.text.size() << " bytes";
    }
}

// A NUL would end the program argument and silence the rest of the text: the whole text is
// spoken without its NUL characters, which count neither for the cut nor against the blank test.
TEST_F(Speech, NulCharactersAreLeftOutOfTheWholeText) {
    install_engine();
    const std::string nul(1, '\0');
    const std::string emoji = "\xF0\x9F\x98\x80";
    struct Case {
        std::string text;
        std::string spoken;
    };
    const std::vector<Case> cases = {
        {"hel" + nul + "lo world", "hello world"},
        {nul + "first", "first"},
        {"last" + nul + nul, "last"},
        {"two" + nul + " " + nul + "words", "two words"},
        // What is left is cut to 400 characters, as any text is.
        {std::string(399, 'a') + nul + "bcd", std::string(399, 'a') + "b"},
        {std::string(400, '\0') + "late words", "late words"},
        {repeat(emoji, 200) + nul + repeat(emoji, 250), repeat(emoji, 400)},
        // Still the text, never an option.
        {nul + "-C", "-C"},
    };
    for (const auto& c : cases) {
        Call call = speak({{"text", c.text}});
        ASSERT_EQ(call.size(), 4u);
        EXPECT_EQ(call[3], c.spoken) << "text of " << c.text.size() << " bytes";
    }
}

TEST_F(Speech, TextOfNulAndBlanksRunsNothing) {
    install_engine();
    const std::string nul(1, '\0');
    const std::vector<std::string> texts = {nul, nul + nul + nul, " " + nul + "\n\t" + nul + " ",
                                            std::string(500, '\0')};
    for (const auto& text : texts) {
        auto answer = ovela::shell::tts_speak(speak_request({{"text", text}}));
        ASSERT_TRUE(answer.has_value()) << answer.error();
        EXPECT_TRUE(answer->is_null());
    }
    expect_nothing_run();
    EXPECT_EQ(which_calls(), static_cast<int>(texts.size()));
}

TEST_F(Speech, BlankTextRunsNothing) {
    install_engine();
    const std::vector<std::string> blanks = {
        "",
        "   ",
        " \n\r\n\t ",
        "\xE3\x80\x80\xC2\xA0\xE2\x80\xA8",    // U+3000 U+00A0 U+2028
        std::string(400, ' ') + "late words",  // only blanks survive the cut
    };
    for (const auto& text : blanks) {
        auto answer = ovela::shell::tts_speak(speak_request({{"text", text}}));
        ASSERT_TRUE(answer.has_value()) << answer.error();
        EXPECT_TRUE(answer->is_null());
    }
    expect_nothing_run();
    EXPECT_EQ(which_calls(), static_cast<int>(blanks.size()));
}

TEST_F(Speech, NoEngineAnswersNoBackendBeforeLookingAtTheText) {
    struct Case {
        const char* what;
        bool which_present;
    };
    for (const Case c : {Case{"which says no", true}, Case{"no which at all", false}}) {
        fs::remove(dir_ / "which");
        if (c.which_present) install_which(1);
        install_spd_say();
        for (const char* text : {"hello", "   ", ""}) {
            auto answer = ovela::shell::tts_speak(speak_request({{"text", text}}));
            ASSERT_FALSE(answer.has_value()) << c.what;
            EXPECT_EQ(answer.error(), "no tts backend") << c.what;
        }
        auto stopped = ovela::shell::tts_stop(bare_request("tts_stop"));
        ASSERT_TRUE(stopped.has_value()) << c.what;
        EXPECT_TRUE(stopped->is_null());
        EXPECT_FALSE(ovela::shell::tts_engine().has_value()) << c.what;
    }
    expect_nothing_run();
}

TEST_F(Speech, ArgumentErrorsComeFirstAndRunNothing) {
    install_engine();
    struct Case {
        Json args;
        std::string prefix;
    };
    const std::vector<Case> cases = {
        {Json::object(),
         "invalid args `text` for command `tts_speak`: command tts_speak missing required key "
         "text"},
        {{{"text", nullptr}},
         "invalid args `text` for command `tts_speak`: command tts_speak missing required key "
         "text"},
        {{{"text", 5}}, "invalid args `text` for command `tts_speak`: "},
        {{{"text", "hi"}, {"lang", 7}}, "invalid args `lang` for command `tts_speak`: "},
        {{{"text", "hi"}, {"rate", "fast"}}, "invalid args `rate` for command `tts_speak`: "},
        // The first failing key in reading order is the one reported.
        {{{"text", 1}, {"rate", "fast"}}, "invalid args `text` for command `tts_speak`: "},
    };
    for (const auto& c : cases) {
        auto answer = ovela::shell::tts_speak(speak_request(c.args));
        ASSERT_FALSE(answer.has_value()) << c.args.dump();
        EXPECT_EQ(answer.error().substr(0, c.prefix.size()), c.prefix) << answer.error();
    }
    expect_nothing_run();
    EXPECT_EQ(which_calls(), 0);
}

TEST_F(Speech, StopSilencesAndAnswersNull) {
    install_engine();
    auto answer = ovela::shell::tts_stop(bare_request("tts_stop"));
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->is_null());
    // The silencing run is waited for, so its call is there already.
    EXPECT_EQ(spd_say_calls(), std::vector<Call>{Call{"-C"}});
}

TEST_F(Speech, AvailableProbesOnceForTheLifeOfTheProcess) {
    install_engine();
    auto first = ovela::shell::tts_available(bare_request("tts_available"));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, Json(true));
    EXPECT_EQ(which_calls(), 1);

    // The engine goes away; the remembered answer stays, while a fresh probe sees the change.
    install_which(1);
    auto second = ovela::shell::tts_available(bare_request("tts_available"));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, Json(true));
    EXPECT_EQ(which_calls(), 1);
    EXPECT_FALSE(ovela::shell::tts_engine().has_value());
    EXPECT_EQ(which_calls(), 2);
}

TEST_F(Speech, SpeakingProgramThatCannotStartGivesTheSystemsText) {
    install_which(0);  // found by the probe, but there is no program to start
    auto answer = ovela::shell::tts_speak(speak_request({{"text", "hello"}}));
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "No such file or directory");
}

TEST_F(Speech, SpeakingRunLeavesNoZombie) {
    install_engine();
    EXPECT_EQ(speak({{"text", "bye"}}), (Call{"-r", "0", "--", "bye"}));
    EXPECT_TRUE(wait_for_children()) << "the speaking run was not reaped";
}

TEST_F(Speech, RealSpeechProgram) {
    ASSERT_TRUE(saved_path_.has_value());
    setenv("PATH", saved_path_->c_str(), 1);
    if (!ovela::shell::tts_engine()) GTEST_SKIP() << "spd-say is not installed on this machine";
    auto answer = ovela::shell::tts_speak(speak_request({{"text", "test"}, {"lang", "en-US"}}));
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_TRUE(answer->is_null());
    auto stopped = ovela::shell::tts_stop(bare_request("tts_stop"));
    EXPECT_TRUE(stopped.has_value());
}

}  // namespace
