/*
 * Serves the sign-in routes from a table of prepared answers and logs each request to them. Tests
 * set answers by path and read the log while the server handles requests, so one mutex guards both
 * the table and the log. An answer stays in force for repeated requests until it is replaced or
 * reset.
 */
#pragma once
// The platform's sign-in routes on a loopback HTTPS server, answering as each test tells it,
// and a log of what reached them.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/https_server.hpp"

namespace ovela::flows_test {

struct Answer {
    int status = 200;
    std::string body;
    bool hang = false;  // never answer (until the server is torn down)
};

struct Received {
    std::string path;
    std::string body;
    std::string authorization;
};

class PlatformStandIn {
  public:
    static constexpr const char* ROUTES[] = {"/api/auth/refresh", "/api/sso/ticket",
                                             "/api/sso/client-session", "/api/auth/logout"};

    // extra registers further routes (a page, a report sink) before the server starts.
    explicit PlatformStandIn(std::function<void(httplib::Server&)> extra = {}) {
        // Further routes go in before start() below; their requests are not logged here unless
        // their own handlers do so.
        if (extra) extra(server_.server());
        for (const char* route : ROUTES) {
            server_.server().Post(
                route, [this](const httplib::Request& req, httplib::Response& res) {
                    Answer answer;
                    {
                        // The request is logged and its answer copied under one lock. A route
                        // without a prepared answer gives 404 with an empty JSON object, but is
                        // still logged.
                        std::lock_guard lock(mutex_);
                        received_.push_back(
                            {req.path, req.body, req.get_header_value("Authorization")});
                        if (auto it = answers_.find(req.path); it != answers_.end())
                            answer = it->second;
                        else
                            answer = {404, "{}", false};
                    }
                    // The wait happens after the lock is released, so a hanging route blocks
                    // neither other requests nor a test that reads the log.
                    if (answer.hang) server_.wait_for_stop(std::chrono::seconds(30));
                    res.status = answer.status;
                    res.set_content(answer.body, "application/json");
                });
        }
        server_.start();
    }

    void answer(const std::string& path, Answer a) {
        std::lock_guard lock(mutex_);
        answers_[path] = std::move(a);
    }
    // Afterwards the sign-in routes answer 404 until answer() is called again.
    void reset() {
        std::lock_guard lock(mutex_);
        answers_.clear();
        received_.clear();
    }
    std::vector<Received> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    std::vector<std::string> paths() {
        std::vector<std::string> out;
        // received() takes the lock and returns a copy; locking here as well would deadlock, as
        // std::mutex is not recursive.
        for (const auto& r : received()) out.push_back(r.path);
        return out;
    }

    test::HttpsServer& server() { return server_; }
    std::string host() const { return server_.host(); }
    std::string cert_path() const { return server_.cert_path().string(); }

  private:
    test::HttpsServer server_;
    std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::vector<Received> received_;
};

}  // namespace ovela::flows_test
