#include "src/main/start_address.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovela::shell {
namespace {

constexpr std::string_view PANEL = "https://app.ovela.ir/app/lexmora?standalone=1&sv=1.1.0.13";

struct Case {
    std::vector<std::string> args;
    std::string expected;  // "" = the panel address
};

TEST(ChooseStartAddress, AcceptsOnlyHttpsOnThePanelHost) {
    const std::vector<Case> cases = {
        {{"/usr/bin/shell"}, ""},
        {{"/usr/bin/shell", "https://app.ovela.ir/app/lexmora?x=1"},
         "https://app.ovela.ir/app/lexmora?x=1"},
        {{"/usr/bin/shell", "https://app.ovela.ir:8443/other?q#f"},
         "https://app.ovela.ir:8443/other?q#f"},
        {{"/usr/bin/shell", "https://user:pw@app.ovela.ir/app/x"},
         "https://user:pw@app.ovela.ir/app/x"},
        // The parser lower-cases scheme and host; the text itself is kept as written.
        {{"/usr/bin/shell", "HTTPS://APP.Ovela.IR/app/lexmora"},
         "HTTPS://APP.Ovela.IR/app/lexmora"},
        // Leading and trailing blanks are ignored by the parser and kept in the answer.
        {{"/usr/bin/shell", "  https://app.ovela.ir/app/lexmora  "},
         "  https://app.ovela.ir/app/lexmora  "},
        {{"/usr/bin/shell", "http://app.ovela.ir/app/lexmora"}, ""},
        {{"/usr/bin/shell", "https://evil.example/app/lexmora"}, ""},
        {{"/usr/bin/shell", "https://sub.app.ovela.ir/app/lexmora"}, ""},
        {{"/usr/bin/shell", "https://app.ovela.ir.evil.example/"}, ""},
        {{"/usr/bin/shell", "/app/lexmora"}, ""},
        {{"/usr/bin/shell", ""}, ""},
        {{"/usr/bin/shell", "--verbose"}, ""},
        {{"/usr/bin/shell", "--ovela-signout=now"}, ""},
        {{"/usr/bin/shell", "x", "https://app.ovela.ir/app/lexmora"}, ""},
        {{"/usr/bin/shell", "https://app.ovela.ir/\xff\xfe"}, ""},
    };
    for (const auto& c : cases) {
        const std::string want = c.expected.empty() ? std::string(PANEL) : c.expected;
        const std::string chosen = choose_start_address(c.args, PANEL);
        EXPECT_EQ(chosen, want) << "argument: " << (c.args.size() > 1 ? c.args[1] : "(none)");
        // Whatever is chosen opens as the panel, never as the local placeholder page.
        EXPECT_TRUE(begins_with_http(chosen)) << chosen;
    }
}

// The URL parser removes every tab and line break (CR, LF) from the address before it reads
// it, also inside the scheme. Such an argument is accepted as the parser reads it, kept as
// written, and the window opens it as the panel: both decisions are taken on the parsed
// address.
TEST(ChooseStartAddress, TabsAndLineBreaksInsideTheAddressAreReadAsTheParserReadsThem) {
    struct Row {
        std::string argument;
        bool accepted;
    };
    const std::vector<Row> rows = {
        {"ht\ttps://app.ovela.ir/app/lexmora", true},
        {"h\nttps://app.ovela.ir/app/lexmora?x=1", true},
        {"https\r://app.ovela.ir/", true},
        {"HT\tTPS://APP.ovela.ir/app/lexmora", true},
        {"\t\nht\ttps://app.ovela.ir/app/lexmora\r\n", true},
        {"https:/\n/app.ov\tela.ir/app/lexmora", true},
        // Other blanks and control bytes inside the scheme stay: no scheme, so no address.
        {"ht tps://app.ovela.ir/app/lexmora", false},
        {"ht\vtps://app.ovela.ir/app/lexmora", false},
        // Still only https, and only the panel host.
        {"ht\ttp://app.ovela.ir/app/lexmora", false},
        {"ht\ttps://evil.example/app/lexmora", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.argument));
        const std::string chosen =
            choose_start_address(std::vector<std::string>{"/usr/bin/shell", row.argument}, PANEL);
        EXPECT_EQ(chosen, row.accepted ? row.argument : std::string(PANEL));
        EXPECT_TRUE(begins_with_http(chosen)) << "the chosen address would open the placeholder";
    }
}

TEST(BeginsWithHttp, AsTheUrlParserReadsTheScheme) {
    struct Row {
        std::string address;
        bool http;
    };
    const std::vector<Row> rows = {
        {"https://a.example/", true},
        {"HTTP://a.example/x", true},
        {"  https://a.example/  ", true},
        {"\x01\x1f https://a.example/", true},
        {"ht\ttps://a.example/", true},
        {"h\r\nttp://a.example/", true},
        {"httpx:opaque", true},  // it begins with "http", whatever follows
        // No address at all, but it begins with "http": the window then stops on it.
        {"http:", true},
        {"\thttp", true},
        {"ftp://a.example/", false},
        {"ht tps://a.example/", false},
        {"index.html", false},
        {"/app/lexmora", false},
        {"htt", false},
        {"   ", false},
        {"", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(begins_with_http(row.address), row.http) << ::testing::PrintToString(row.address);
}

TEST(ChooseStartAddress, ProgramPathIsNeverACandidate) {
    const std::vector<std::string> args = {"https://app.ovela.ir/app/lexmora?from=path"};
    EXPECT_EQ(choose_start_address(args, PANEL), PANEL);
}

}  // namespace
}  // namespace ovela::shell
