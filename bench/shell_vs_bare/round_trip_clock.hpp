#pragma once
// Arrival times of page calls on the native side, and the figures made from them. Both the
// shell's and the bare web view's measuring programs use it, so both are timed alike. After
// the last call the program keeps running until the harness has read its processes' CPU time.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace ovela::bench {

using Clock = std::chrono::steady_clock;

class RoundTripClock {
  public:
    // One call arrived; only those before the in-flight phase count as sequential. The first
    // one is announced on standard output, so that the harness can take the processes' CPU
    // time where the calls begin.
    void call() {
        if (in_flight_) return;
        if (arrivals_.empty()) {
            std::fputs("{\"started\":true}\n", stdout);
            std::fflush(stdout);
        }
        arrivals_.push_back(Clock::now());
    }
    // The page starts the phase with many calls in flight.
    void start_in_flight() {
        in_flight_ = true;
        in_flight_start_ = Clock::now();
    }
    // The last call of the in-flight phase arrived; the page counted the calls whose answer
    // was not the expected one.
    void end_in_flight(std::uint64_t calls, std::uint64_t failures, std::string first_error) {
        in_flight_end_ = Clock::now();
        in_flight_calls_ = calls;
        failures_ = failures;
        first_error_ = std::move(first_error);
    }

    // One JSON line: median and 99th percentile of a sequential round trip in microseconds,
    // calls per second with many in flight, and the failed calls.
    std::string report() const {
        std::vector<double> gaps;
        for (std::size_t i = 1; i < arrivals_.size(); ++i) {
            gaps.push_back(
                std::chrono::duration<double, std::micro>(arrivals_[i] - arrivals_[i - 1]).count());
        }
        std::sort(gaps.begin(), gaps.end());
        auto at = [&](double q) {
            if (gaps.empty()) return 0.0;
            return gaps[static_cast<std::size_t>(q * static_cast<double>(gaps.size() - 1))];
        };
        const double seconds =
            std::chrono::duration<double>(in_flight_end_ - in_flight_start_).count();
        const double rate = seconds > 0 ? static_cast<double>(in_flight_calls_) / seconds : 0;
        nlohmann::json line = {{"median_us", at(0.5)},  {"p99_us", at(0.99)},
                               {"calls_per_s", rate},   {"samples", gaps.size()},
                               {"failures", failures_}, {"first_error", first_error_}};
        return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }

  private:
    std::vector<Clock::time_point> arrivals_;
    bool in_flight_ = false;
    Clock::time_point in_flight_start_{}, in_flight_end_{};
    std::uint64_t in_flight_calls_ = 0;
    std::uint64_t failures_ = 0;
    std::string first_error_;
};

}  // namespace ovela::bench
