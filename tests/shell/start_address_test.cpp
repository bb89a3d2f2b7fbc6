#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/main/start_address.hpp"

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
        {{"/usr/bin/shell", "https://app.ovela.ir/app/lexmora?x=1"}, "https://app.ovela.ir/app/lexmora?x=1"},
        {{"/usr/bin/shell", "https://app.ovela.ir:8443/other?q#f"}, "https://app.ovela.ir:8443/other?q#f"},
        {{"/usr/bin/shell", "https://user:pw@app.ovela.ir/app/x"}, "https://user:pw@app.ovela.ir/app/x"},
        // The parser lower-cases scheme and host; the text itself is kept as written.
        {{"/usr/bin/shell", "HTTPS://APP.Ovela.IR/app/lexmora"}, "HTTPS://APP.Ovela.IR/app/lexmora"},
        // Leading and trailing blanks are ignored by the parser and kept in the answer.
        {{"/usr/bin/shell", "  https://app.ovela.ir/app/lexmora  "}, "  https://app.ovela.ir/app/lexmora  "},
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
        EXPECT_EQ(choose_start_address(c.args, PANEL), want)
            << "argument: " << (c.args.size() > 1 ? c.args[1] : "(none)");
    }
}

TEST(ChooseStartAddress, ProgramPathIsNeverACandidate) {
    const std::vector<std::string> args = {"https://app.ovela.ir/app/lexmora?from=path"};
    EXPECT_EQ(choose_start_address(args, PANEL), PANEL);
}

}  // namespace
}  // namespace ovela::shell
