/*
 * Checks the page shown when the start address cannot be loaded: the escaping of its texts, the
 * address written into its retry script, and the hook that decides when to show it. The page tests
 * fill the page, cut the retry literal out again and decode it, so that the result can be compared
 * with the address put in. The hook tests use a fake web view that stores handlers and shown
 * pages: a test installs the hook, reports an outcome through complete and reads what was shown.
 * The last test covers the platform domain in the bridge script.
 */
#include "src/main/offline_page.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bridge/assets.hpp"

namespace ovela::shell {
namespace {

// Counts matches that do not overlap, since the search goes on behind the last one: "aa" is found
// once in "aaa". The needle must not be empty, or the position would not advance.
std::size_t count(const std::string& haystack, std::string_view needle) {
    std::size_t n = 0;
    for (auto at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size()))
        ++n;
    return n;
}

// The text between `var U="` and the closing `";` of the retry script.
std::string retry_literal_body(const std::string& page) {
    const std::string open = "var U=\"";
    const auto start = page.find(open);
    // The texts returned on failure are no addresses, so a comparison with the expected one fails
    // and prints what went wrong.
    if (start == std::string::npos) return "<no retry literal>";
    // The first quote followed by a semicolon ends the literal. An unescaped one inside the
    // address would cut the body short, and the comparison with the address would then fail.
    const auto end = page.find("\";", start + open.size());
    if (end == std::string::npos) return "<unterminated retry literal>";
    return page.substr(start + open.size(), end - start - open.size());
}

// Decodes the \uXXXX escapes the retry literal may hold; a backslash before anything else
// means the literal would not load the address it was made from.
std::string decode_js_body(const std::string& body) {
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\') {
            out += body[i];
            continue;
        }
        if (i + 5 >= body.size() || body[i + 1] != 'u') return "<bad escape>";
        const unsigned code = static_cast<unsigned>(std::stoul(body.substr(i + 2, 4), nullptr, 16));
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else {  // only U+2028 and U+2029 are escaped above ASCII
            // Builds the three UTF-8 bytes by hand: 0x2028 gives E2 from its top four bits, 80
            // from the middle six and A8 from the last six.
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
        // Skips the u and the four digits; the loop's own step passes the last of the six
        // characters.
        i += 5;
    }
    return out;
}

TEST(EscapeHtml, ReplacesTheFourCharactersAndLeavesTheRest) {
    struct Case {
        std::string in, out;
    };
    // The apostrophe stays as it is, so the result fits between tags or inside double quotes, but
    // not in an attribute held in single quotes.
    const std::vector<Case> cases = {
        {"", ""},
        {"Tomiva", "Tomiva"},
        {"a&b", "a&amp;b"},
        {"&amp;", "&amp;amp;"},  // already escaped text is escaped again, not passed through
        {"<b>", "&lt;b&gt;"},
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"it's", "it's"},
        {"تومیوا & co", "تومیوا &amp; co"},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_html(c.in), c.out) << c.in;
}

TEST(OfflineStatusLine, SignedDecimal) {
    EXPECT_EQ(offline_status_line(0), "کدِ خطا · error 0");
    EXPECT_EQ(offline_status_line(12), "کدِ خطا · error 12");
    EXPECT_EQ(offline_status_line(-7), "کدِ خطا · error -7");
    // The smallest int is written as a difference, because 2147483648 does not fit an int and the
    // minus sign would be applied to a wider type.
    EXPECT_EQ(offline_status_line(-2147483647 - 1), "کدِ خطا · error -2147483648");
}

TEST(FillOfflinePage, VisibleTextsAreEscapedAndEveryFieldFilled) {
    // The name holds the four characters that get escaped and no braces, so a field mark still
    // found in the page can only be one left unfilled.
    const std::string page = fill_offline_page("A&B <x> \"q\"", -3, "https://h.example/app/x");
    EXPECT_EQ(page.find("{0}"), std::string::npos);
    EXPECT_EQ(page.find("{1}"), std::string::npos);
    EXPECT_EQ(page.find("{2}"), std::string::npos);
    EXPECT_NE(page.find("<title>A&amp;B &lt;x&gt; &quot;q&quot;</title>"), std::string::npos);
    EXPECT_NE(page.find("<h1>A&amp;B &lt;x&gt; &quot;q&quot;</h1>"), std::string::npos);
    EXPECT_NE(page.find("<small>کدِ خطا · error -3</small>"), std::string::npos);
    EXPECT_EQ(page.find("<x>"), std::string::npos);
}

TEST(FillOfflinePage, FieldTextIsNeverReadAsAField) {
    // Filling the fields one after another over the whole page would replace the marks inside the
    // name just placed, and the heading would then show the error line and the address.
    const std::string page = fill_offline_page("{1}{2}", 5, "https://h.example/{0}");
    EXPECT_NE(page.find("<h1>{1}{2}</h1>"), std::string::npos);
    EXPECT_EQ(retry_literal_body(page), "https://h.example/{0}");
}

TEST(FillOfflinePage, PageTextsAsShipped) {
    const std::string page = fill_offline_page("Tomiva", 0, "https://h.example/");
    // The texts are looked up one by one, so their order is not checked. Characters that are hard
    // to see in an editor are written as escapes, such as the zero-width non-joiner.
    for (const char* text : {
             "<!doctype html>",
             "<html lang=\"fa\" dir=\"rtl\">",
             "<meta charset=\"utf-8\">",
             "content=\"width=device-width,initial-scale=1\"",
             "<div style=\"font-size:44px\">\xF0\x9F\x93\xA1</div>",
             "<p>به کارسازِ پلتا دسترسی نیست. پیوندِ اینترنت را بررسی کنید؛ هر ده ثانیه خودمان "
             "دوباره می\u200cکوشیم.</p>",
             "<p class=\"en\">The Ovela server cannot be reached. Check the internet connection "
             "\u2014 we retry every 10 seconds.</p>",
             "<button id=\"r\">دوباره بکوش \u00b7 Retry</button>",
             "location.replace(U)",
             "setInterval(go,10000)",
         })
        EXPECT_NE(page.find(text), std::string::npos) << text;
    EXPECT_EQ(count(page, "<script>"), 1u);
}

// The retry must load the start address exactly as given and must never be able to end the
// script element or the string it sits in.
TEST(FillOfflinePage, RetryLiteralLoadsTheStartAddressExactly) {
    // The HTML parser knows nothing of JavaScript strings, so a script end tag or a comment opener
    // takes effect even between quotes. Quotes, a final backslash and line breaks upset the string
    // itself, as U+2028 and U+2029 do in older engines.
    const std::vector<std::string> addresses = {
        "https://lexmora.ovela.io/app/lexmora?standalone=1&sv=1.1.0.13",
        "https://h.example/a\"b",
        "https://h.example/a'b",
        "https://h.example/end\\",
        "https://h.example/</script><script>alert(1)</script>",
        "https://h.example/<!--",
        "https://h.example/\xE2\x80\xA8line\xE2\x80\xA9para",
        "https://h.example/tab\there\nnl\x7F",
        "https://h.example/فارسی",
    };
    for (const auto& address : addresses) {
        const std::string page = fill_offline_page("Tomiva", 12, address);
        const std::string body = retry_literal_body(page);
        // Decoding must give back the address byte for byte; the loop below then checks that the
        // risky characters got there by escapes and not as themselves.
        EXPECT_EQ(decode_js_body(body), address) << address;
        for (const char* forbidden :
             {"<", ">", "&", "\"", "'", "\n", "\t", "\x7F", "\xE2\x80\xA8", "\xE2\x80\xA9"})
            EXPECT_EQ(body.find(forbidden), std::string::npos) << address << " has " << forbidden;
        // A trailing backslash would swallow the closing quote.
        ASSERT_FALSE(body.empty());
        // Reading the last character needs the check above, as back on an empty string is
        // undefined.
        EXPECT_NE(body.back(), '\\') << address;
        // The one end tag is the page's own, even for the address that brings another.
        EXPECT_EQ(count(page, "</script>"), 1u) << address;
    }
}

TEST(JsStringBody, EscapesAsUnicodeEscapes) {
    EXPECT_EQ(js_string_body("a&b"), "a\\u0026b");
    EXPECT_EQ(js_string_body("</s>"), "\\u003c/s\\u003e");
    EXPECT_EQ(js_string_body("\\\"'"), "\\u005c\\u0022\\u0027");
    // The length is given because a plain literal would end at its first zero byte.
    EXPECT_EQ(js_string_body(std::string("\0\x1f", 2)), "\\u0000\\u001f");
    EXPECT_EQ(js_string_body("\xE2\x80\xA8\xE2\x80\xA9"), "\\u2028\\u2029");
    // Other three-byte characters starting with E2 80 stay as they are.
    EXPECT_EQ(js_string_body("\xE2\x80\x94"), "\xE2\x80\x94");
    // The start of U+2028 without its third byte passes through unchanged, so the look-ahead must
    // mind the end of the text.
    EXPECT_EQ(js_string_body("\xE2\x80"), "\xE2\x80");
}

// Keeps a list of handlers and not just the latest, so that a hook registering twice would be
// noticed.
class FakeNativeWebView : public fw::NativeWebView {
  public:
    void disable_builtin_error_page() override { builtin_disabled = true; }
    void on_navigation_completed(std::function<void(bool, int)> h) override {
        handlers.push_back(std::move(h));
    }
    void navigate_to_string(const std::string& html) override { shown.push_back(html); }

    // Plays the web view reporting the end of a navigation. Showing a page only records it and
    // triggers no further report, so a test must report the offline page's own load itself.
    void complete(bool success, int status) {
        for (auto& h : handlers) h(success, status);
    }

    bool builtin_disabled = false;
    std::vector<std::function<void(bool, int)>> handlers;
    std::vector<std::string> shown;
};

TEST(OfflinePageHook, InstallsOneHandlerAndSwitchesTheBuiltInPageOff) {
    FakeNativeWebView view;
    install_offline_page_hook(view, "Tomiva", "https://h.example/app/x?a=1&b=2");
    EXPECT_TRUE(view.builtin_disabled);
    EXPECT_EQ(view.handlers.size(), 1u);
}

TEST(OfflinePageHook, DecidesByOutcome) {
    struct Case {
        bool success;
        int status;
        bool shows_page;
    };
    // Success shows nothing whatever the status. Among the failures, 14 alone stays silent: a page
    // put up for a cancelled load would push aside the newer navigation. A failure with status 0
    // still shows the page.
    const std::vector<Case> cases = {
        {true, 0, false},    // a good load
        {true, 12, false},   // success wins over any status
        {false, 14, false},  // cancelled, e.g. replaced by a newer navigation
        {false, 0, true},    // unknown failure
        {false, 12, true},   // host not reachable
        {false, -1, true},
    };
    for (const auto& c : cases) {
        // A new view for each row, so that pages and handlers of the row before do not count.
        FakeNativeWebView view;
        install_offline_page_hook(view, "Tomiva", "https://h.example/app/x?a=1&b=2");
        view.complete(c.success, c.status);
        // Must stop the test on a mismatch, because the first shown page is read next.
        ASSERT_EQ(view.shown.size(), c.shows_page ? 1u : 0u)
            << "success " << c.success << " status " << c.status;
        if (c.shows_page) {
            EXPECT_EQ(view.shown[0],
                      fill_offline_page("Tomiva", c.status, "https://h.example/app/x?a=1&b=2"));
        }
    }
}

TEST(OfflinePageHook, EveryLaterFailureShowsAFreshPage) {
    FakeNativeWebView view;
    install_offline_page_hook(view, "تومیوا", "https://h.example/app/x");
    view.complete(false, 12);
    view.complete(true, 0);  // the offline page itself
    view.complete(false, 14);
    view.complete(false, 7);
    // Four outcomes, two pages: the failures with 12 and 7 count, the success and the cancelled
    // load do not. A hook that fired once and then rested would stop at one page.
    ASSERT_EQ(view.shown.size(), 2u);
    // The < after the number belongs to the closing tag and keeps "error 12" from matching a
    // longer number such as 120.
    EXPECT_NE(view.shown[0].find("error 12<"), std::string::npos);
    EXPECT_NE(view.shown[1].find("error 7<"), std::string::npos);
    EXPECT_NE(view.shown[1].find("<h1>تومیوا</h1>"), std::string::npos);
    EXPECT_EQ(retry_literal_body(view.shown[1]), "https://h.example/app/x");
}

TEST(BridgeScript, PlatformDomainIsWrittenInAsOneStringLiteral) {
    const std::string_view tmpl = bridge_script_template();
    // The mark is looked for together with its quotes, which stay in place and enclose the domain
    // written in.
    ASSERT_EQ(count(std::string(tmpl), "\"@OVELA_PLATFORM_DOMAIN@\""), 1u);
    const std::string plain = make_bridge_script("ovela.io");
    EXPECT_EQ(plain.find("@OVELA_PLATFORM_DOMAIN@"), std::string::npos);
    EXPECT_NE(plain.find("var PLATFORM_DOMAIN = \"ovela.io\";"), std::string::npos);
    // The length shows that nothing else changed: the mark has 23 characters and the domain 8, so
    // the script gets 15 shorter.
    EXPECT_EQ(plain.size(), tmpl.size() - std::string_view("@OVELA_PLATFORM_DOMAIN@").size() +
                                std::string_view("ovela.io").size());

    const std::string hostile = make_bridge_script("x\";alert(1);//\\\n\xE2\x80\xA8");
    EXPECT_NE(hostile.find("var PLATFORM_DOMAIN = \"x\\\";alert(1);//\\\\\\n\\u2028\";"),
              std::string::npos);
}

}  // namespace
}  // namespace ovela::shell
