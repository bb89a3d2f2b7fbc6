#pragma once
// The command gate: decides from the resolved command table whether a page may call a command,
// by window label, web-view label and the page it shows.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/capability.hpp"
#include "framework/command.hpp"

namespace ovela::fw {

struct CallSite {
    std::string_view command;
    std::optional<std::string_view> window_label;  // absent: the web view has no window of its own
    std::string_view webview_label;
    bool local_page = false;
    std::string_view page_address;  // committed address of the top frame; read when not local
};

// Views into request; valid while request lives.
CallSite call_site(const Request& request);

struct GateDecision {
    bool accepted = false;
    const std::vector<config::CommandGrant>* grants = nullptr;  // the command's grants
    std::uint64_t matched = 0;  // bit i: grant i counted (first 64 grants)
};

// "Command " + name + " not allowed by ACL"
std::string acl_refusal(std::string_view command);
// "Command " + name + " not found"
std::string command_not_found(std::string_view command);

class Gate {
  public:
    explicit Gate(std::shared_ptr<const config::CommandTable> table);

    // Safe from any thread.
    GateDecision decide(const CallSite& call) const;

  private:
    struct Entry {
        const std::vector<config::CommandGrant>* grants;
        std::vector<int> pattern_index;  // per grant: index into patterns_, -1 for Local
    };
    std::uint64_t remote_matches(std::string_view address) const;

    std::shared_ptr<const config::CommandTable> table_;
    std::unordered_map<std::string_view, Entry> allowed_;
    std::unordered_map<std::string_view, bool> denied_;
    std::vector<const url::UrlPattern*> patterns_;  // distinct patterns of the table

    // Pages call in runs from one address: the last address's pattern matches are kept so that
    // a call parses no address it has just seen.
    mutable std::mutex memo_mutex_;
    mutable std::string memo_address_;
    mutable std::uint64_t memo_matches_ = 0;
    mutable bool memo_valid_ = false;
};

}  // namespace ovela::fw
