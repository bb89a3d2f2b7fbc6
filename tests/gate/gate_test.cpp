/*
 * Checks which commands a gate accepts for a window label, a web view label and a page, and which
 * grants it names as matching. The rows of one table are turned into call sites and put to a gate
 * built on the shared command table. Tests that need other grants or a denial change a copy of
 * that table and build their own gate on it, so the shared one stays as it is. Since a gate
 * remembers something of the last page, the rows are asked twice in sequence and then from several
 * threads at one gate.
 */
#include "framework/gate.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "config/app_context.hpp"
#include "config/settings.hpp"

namespace ovela::fw {
namespace {

// The built-in table with the shipped settings: panel host lexmora.ovela.io, sibling host
// ovela.app, platform domain ovela.io.
std::shared_ptr<const config::CommandTable> table() {
    // Filled on the first call and kept for the whole run, so the tests share one table; it is
    // const, and a test that wants changes must copy it.
    static const auto shared = config::app_context().commands;
    return shared;
}

// The outcome meant here is the gate's alone: a permitted command without a handler still counts
// as accepted. The first field serves only the failure message.
struct GateCase {
    const char* why;
    const char* command;
    std::optional<const char*> window;  // nullopt: the web view has no window of its own
    const char* page;                   // "local" or an address
    bool accepted;
};

// Labels match whole and by case: "ovela-battle-" passes with nothing after the dash,
// "ovela-battle" does not. Remote pages need https on the default port, so :443 passes and :8443
// does not. A host below the platform domain passes at any depth shown, as a.b.ovela.io does, but
// ovela.io itself does not, and evilovela.io fails for want of the dot. The sibling host counts
// only as itself, without subdomains.
const GateCase CASES[] = {
    {"main on the panel", "tts_speak", "main", "https://lexmora.ovela.io/app/lexmora?standalone=1",
     true},
    {"main on the local page", "tts_speak", "main", "local", true},
    {"default further window", "tts_speak", "ovela-game", "https://lexmora.ovela.io/", false},
    {"default further window, layer command", "plugin:event|listen", "ovela-game",
     "https://lexmora.ovela.io/", false},
    {"default further window, local page", "plugin:app|name", "ovela-game", "local", false},
    {"battle label with nothing after the dash", "tts_speak", "ovela-battle-",
     "https://lexmora.ovela.io/", true},
    {"battle label", "plugin:window|title", "ovela-battle-7", "https://lexmora.ovela.io/", true},
    {"battle without the dash", "tts_speak", "ovela-battle", "https://lexmora.ovela.io/", false},
    {"private label", "ovela_window_ctl", "private-x", "https://lexmora.ovela.io/", true},
    {"private without the dash", "ovela_window_ctl", "private", "https://lexmora.ovela.io/", false},
    {"label case counts", "tts_speak", "Main", "https://lexmora.ovela.io/", false},
    {"label must match whole", "tts_speak", "main2", "https://lexmora.ovela.io/", false},
    {"label prefix elsewhere", "tts_speak", "x-ovela-battle-1", "https://lexmora.ovela.io/", false},
    {"empty label", "tts_speak", "", "local", false},
    {"no window of its own", "tts_speak", std::nullopt, "local", false},
    {"http on the panel host", "tts_speak", "main", "http://lexmora.ovela.io/app/lexmora", false},
    {"https on another port", "tts_speak", "main", "https://lexmora.ovela.io:8443/app", false},
    {"https on the default port written out", "tts_speak", "main",
     "https://lexmora.ovela.io:443/app", true},
    {"two levels below the domain", "tts_speak", "main", "https://a.b.ovela.io/x?y#z", true},
    {"upper-case host", "tts_speak", "main", "https://LEXMORA.OVELA.IO/", true},
    {"the domain itself", "tts_speak", "main", "https://ovela.io/", false},
    {"ends in the domain's letters without a dot", "tts_speak", "main", "https://evilovela.io/",
     false},
    {"domain as a prefix of another host", "tts_speak", "main",
     "https://lexmora.ovela.io.evil.example/", false},
    {"sibling host in main", "tts_speak", "main", "https://ovela.app/panel", true},
    {"sibling host in a battle window", "tts_speak", "ovela-battle-2", "https://ovela.app/", true},
    {"sibling host in a private window", "plugin:event|emit", "private-a", "https://ovela.app/",
     true},
    {"sibling host's subdomain", "tts_speak", "main", "https://x.ovela.app/", false},
    {"sibling host over http", "tts_speak", "main", "http://ovela.app/", false},
    {"a foreign host", "tts_speak", "main", "https://example.com/", false},
    {"wss on the panel host", "tts_speak", "main", "wss://lexmora.ovela.io/", false},
    {"no address", "tts_speak", "main", "", false},
    {"not an address", "tts_speak", "main", "not an address", false},
    {"data page", "tts_speak", "main", "data:text/html,hi", false},
    {"unlisted layer command", "plugin:window|close", "main", "https://lexmora.ovela.io/", false},
    {"unlisted layer command, local", "plugin:window|close", "main", "local", false},
    {"unlisted layer command, sibling", "plugin:window|set_size", "private-1", "https://ovela.app/",
     false},
    {"permitted, no handler", "vesk_devtools", "main", "https://lexmora.ovela.io/", true},
    {"name in capitals", "TTS_SPEAK", "main", "https://lexmora.ovela.io/", false},
    {"name with a trailing blank", "tts_speak ", "main", "https://lexmora.ovela.io/", false},
    {"empty name", "", "main", "local", false},
};

CallSite site(const GateCase& c) {
    CallSite call;
    call.command = c.command;
    // A missing window leaves the label unset, which is a different input from the empty label of
    // another row, though both are refused.
    if (c.window) call.window_label = *c.window;
    // The web view takes its window's label, so no row gets in through a web view label that
    // differs from the window's.
    call.webview_label = c.window.value_or("");
    // Compared as a string_view, because == on two char pointers would compare addresses and not
    // text.
    call.local_page = std::string_view(c.page) == "local";
    if (!call.local_page) call.page_address = c.page;
    return call;
}

TEST(Gate, DecidesByNameWindowAndPage) {
    // The rows spell out this host, so with other settings their answers would mean nothing and
    // the test stops at once.
    ASSERT_EQ(config::build_settings().panel_host, "lexmora.ovela.io");
    const Gate gate(table());
    // Twice through: the second pass shows that what the gate remembers of the last page
    // changes no answer.
    for (int pass = 0; pass < 2; ++pass) {
        // Neighbouring rows switch between local, panel and foreign pages, and the second pass
        // starts on the panel page right after the local page of the last row, so a stale
        // remembered page would show.
        for (const GateCase& c : CASES) {
            const GateDecision decision = gate.decide(site(c));
            EXPECT_EQ(decision.accepted, c.accepted) << c.why << " (pass " << pass << ")";
        }
    }
}

TEST(Gate, AcceptedCallCarriesTheMatchingGrants) {
    const Gate gate(table());
    // Only command, window and page reach the call site; the empty reason and the outcome are not
    // read in this test.
    GateCase local{"", "tts_speak", "main", "local", true};
    GateDecision d = gate.decide(site(local));
    ASSERT_TRUE(d.accepted);
    ASSERT_NE(d.grants, nullptr);
    // The call hands back the command's whole grant list; which of the four apply is told by the
    // bit mask, whose lowest bit stands for the first grant. The local page matches that one
    // alone, hence 0b0001.
    EXPECT_EQ(d.grants->size(), 4u);
    EXPECT_EQ(d.matched, 0b0001u);
    // The panel host is under the platform's domain: grants 2 and 4 both count.
    GateCase panel{"", "tts_speak", "main", "https://lexmora.ovela.io/", true};
    EXPECT_EQ(gate.decide(site(panel)).matched, 0b1010u);
    GateCase sibling{"", "tts_speak", "main", "https://ovela.app/", true};
    EXPECT_EQ(gate.decide(site(sibling)).matched, 0b0100u);
    GateCase deep{"", "tts_speak", "main", "https://q.lexmora.ovela.io/", true};
    // A host below the panel host is not the panel host, so the second grant drops out and only
    // the fourth, for the platform's domain, remains: 0b1000 where the panel gave 0b1010.
    EXPECT_EQ(gate.decide(site(deep)).matched, 0b1000u);
    GateCase refused{"", "tts_speak", "ovela-game", "local", false};
    EXPECT_EQ(gate.decide(site(refused)).matched, 0u);
}

TEST(Gate, WebviewPatternsAdmitWithoutAWindow) {
    config::CommandTable custom = *table();
    // The pattern goes into all grants of the command, so the one that fits the local page has it
    // too. The at call throws if the command is missing, where [] would quietly add an empty
    // entry.
    for (auto& grant : custom.allowed_commands.at("tts_speak")) grant.webviews = {"side-*"};
    const Gate gate(std::make_shared<const config::CommandTable>(std::move(custom)));
    CallSite call;
    // The window label is left unset, so the web view pattern is the one way in.
    call.command = "tts_speak";
    call.webview_label = "side-1";
    call.local_page = true;
    EXPECT_TRUE(gate.decide(call).accepted);
    // Without the dash the pattern "side-*" does not match, and nothing else in the call has
    // changed.
    call.webview_label = "side";
    EXPECT_FALSE(gate.decide(call).accepted);
}

TEST(Gate, DeniedCommandIsRefusedFirst) {
    config::CommandTable custom = *table();
    // The denial gets the same grants as the permission, so both fit the call below and the denial
    // has to win.
    custom.denied_commands["tts_speak"] = custom.allowed_commands.at("tts_speak");
    const Gate gate(std::make_shared<const config::CommandTable>(std::move(custom)));
    GateCase speak{"", "tts_speak", "main", "local", false};
    EXPECT_FALSE(gate.decide(site(speak)).accepted);
    // A denial touches its own command only: tts_stop keeps its permission in the same table.
    GateCase stop{"", "tts_stop", "main", "local", true};
    EXPECT_TRUE(gate.decide(site(stop)).accepted);
}

TEST(Gate, SameAnswersFromManyThreads) {
    const Gate gate(table());
    std::vector<std::thread> threads;
    // The threads only count wrong answers; the verdict is given on the test's thread after the
    // joins.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                // Each thread starts one row further on, so at one moment they ask about different
                // pages. With 40 rows, 200 rounds take a thread through the table five times;
                // thread 3 in round 39 is back at index 2.
                const GateCase& c = CASES[static_cast<std::size_t>(round + t) % std::size(CASES)];
                if (gate.decide(site(c)).accepted != c.accepted) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(Gate, ErrorTexts) {
    // The command name goes into both texts unchanged. The first is for a call the gate refuses,
    // the second for a name that has no handler, as the table above says of vesk_devtools.
    EXPECT_EQ(acl_refusal("plugin:window|close"), "Command plugin:window|close not allowed by ACL");
    EXPECT_EQ(command_not_found("vesk_devtools"), "Command vesk_devtools not found");
}

}  // namespace
}  // namespace ovela::fw
