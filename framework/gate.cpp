#include "framework/gate.hpp"

#include "framework/url/glob.hpp"
#include "framework/url/url.hpp"

namespace ovela::fw {

CallSite call_site(const Request& request) {
    CallSite site;
    site.command = request.name;
    if (request.caller.window) site.window_label = request.caller.window->label();
    site.webview_label = request.caller.webview_label;
    site.local_page = request.caller.local_page;
    site.page_address = request.caller.page_address;
    return site;
}

std::string acl_refusal(std::string_view command) {
    std::string text = "Command ";
    text.append(command).append(" not allowed by ACL");
    return text;
}

std::string command_not_found(std::string_view command) {
    std::string text = "Command ";
    text.append(command).append(" not found");
    return text;
}

Gate::Gate(std::shared_ptr<const config::CommandTable> table) : table_(std::move(table)) {
    if (!table_) return;
    allowed_.reserve(table_->allowed_commands.size());
    for (const auto& [name, grants] : table_->allowed_commands) {
        Entry entry{&grants, {}};
        for (const config::CommandGrant& grant : grants) {
            int index = -1;
            if (grant.context.kind == config::GrantContext::Kind::Remote) {
                const url::UrlPattern* pattern = grant.context.pattern.get();
                for (std::size_t i = 0; i < patterns_.size(); ++i) {
                    if (patterns_[i] == pattern) index = static_cast<int>(i);
                }
                if (index < 0 && pattern != nullptr && patterns_.size() < 64) {
                    index = static_cast<int>(patterns_.size());
                    patterns_.push_back(pattern);
                }
                // A remote grant without a usable pattern admits no page.
                if (index < 0) index = 64;
            }
            entry.pattern_index.push_back(index);
        }
        allowed_.emplace(name, std::move(entry));
    }
    for (const auto& [name, grants] : table_->denied_commands) denied_.emplace(name, true);
}

std::uint64_t Gate::remote_matches(std::string_view address) const {
    std::lock_guard lock(memo_mutex_);
    if (memo_valid_ && memo_address_ == address) return memo_matches_;
    std::uint64_t matches = 0;
    if (auto parsed = url::parse_url(address)) {
        for (std::size_t i = 0; i < patterns_.size(); ++i) {
            if (url::matches(*patterns_[i], *parsed)) matches |= std::uint64_t{1} << i;
        }
    }
    memo_address_.assign(address);
    memo_matches_ = matches;
    memo_valid_ = true;
    return matches;
}

GateDecision Gate::decide(const CallSite& call) const {
    GateDecision decision;
    if (denied_.contains(call.command)) return decision;
    const auto found = allowed_.find(call.command);
    if (found == allowed_.end()) return decision;
    const Entry& entry = found->second;
    decision.grants = entry.grants;

    bool remote_known = false;
    std::uint64_t remote = 0;
    const auto& grants = *entry.grants;
    for (std::size_t i = 0; i < grants.size(); ++i) {
        const config::CommandGrant& grant = grants[i];
        const int index = entry.pattern_index[i];
        if (index < 0) {
            if (!call.local_page) continue;
        } else {
            if (call.local_page || index >= 64) continue;
            if (!remote_known) {
                remote = remote_matches(call.page_address);  // one parse per call at most
                remote_known = true;
            }
            if ((remote & (std::uint64_t{1} << index)) == 0) continue;
        }
        bool admitted = false;
        for (const std::string& glob : grant.webviews) {
            if (url::glob_matches(glob, call.webview_label)) admitted = true;
        }
        if (!admitted && call.window_label) {
            for (const std::string& glob : grant.windows) {
                if (url::glob_matches(glob, *call.window_label)) {
                    admitted = true;
                    break;
                }
            }
        }
        if (!admitted) continue;
        decision.accepted = true;
        if (i < 64) decision.matched |= std::uint64_t{1} << i;
    }
    return decision;
}

}  // namespace ovela::fw
