/*
 * Requests are handled on the server's side while the test body runs, so the recorded requests and
 * the table of answers are reached under one mutex. A test gives the answers at construction,
 * points a client at the stub through the settings it hands out, and afterwards reads back what
 * arrived.
 */
#pragma once
// The platform's sign-in server as the tests need it: a loopback HTTPS server that answers
// each path with a canned status and body, and keeps what every request carried.
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "shared-signin/src/net/http_client.hpp"
#include "tests/support/https_server.hpp"

namespace ovela::signin::test {

struct SeenRequest {
    std::string method;
    std::string path;
    std::string body;
    std::string content_type;
    std::string user_agent;
    std::string accept;
    // Tells a missing header from an empty one, since get_header_value gives an empty string for
    // both.
    bool has_authorization = false;
    std::string authorization;
};

struct Canned {
    int status = 200;
    std::string body;
    std::chrono::milliseconds delay{0};  // hold the reply this long (until the server stops)
};

class PlatformStub {
  public:
    explicit PlatformStub(std::map<std::string, Canned> answers) : answers_(std::move(answers)) {
        server_.server().Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
            SeenRequest seen{req.method,
                             req.path,
                             req.body,
                             req.get_header_value("Content-Type"),
                             req.get_header_value("User-Agent"),
                             req.get_header_value("Accept"),
                             req.has_header("Authorization"),
                             req.get_header_value("Authorization")};
            // A path with no entry in the table is answered 404 with an empty body, and is still
            // recorded.
            Canned canned{404, "", std::chrono::milliseconds(0)};
            {
                // The answer is copied out and the lock dropped before any delay, so a held reply
                // does not block seen() or other requests.
                std::lock_guard lock(mutex_);
                seen_.push_back(seen);
                if (auto it = answers_.find(req.path); it != answers_.end()) canned = it->second;
            }
            if (canned.delay.count() > 0) server_.wait_for_stop(canned.delay);
            res.status = canned.status;
            if (!canned.body.empty()) res.set_content(canned.body, "application/json");
        });
        // Started last, so the handler is in place before the first request can come in.
        server_.start();
    }

    ClientSettings settings(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
        auto s = default_client_settings(server_.origin(), server_.cert_path().string());
        s.connect_timeout = timeout;
        s.head_timeout = timeout;
        s.body_timeout = timeout;
        return s;
    }

    // Returns a copy, which the caller can walk through while further requests are being recorded.
    std::vector<SeenRequest> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    ::ovela::test::HttpsServer& server() { return server_; }

  private:
    ::ovela::test::HttpsServer server_;
    std::mutex mutex_;
    std::map<std::string, Canned> answers_;
    std::vector<SeenRequest> seen_;
};

}  // namespace ovela::signin::test
