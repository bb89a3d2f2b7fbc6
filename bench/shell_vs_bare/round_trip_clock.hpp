#pragma once
// Arrival times of page calls on the native side, and the figures made from them. Both the
// shell's and the bare web view's measuring programs use it, so both are timed alike.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ovela::bench {

using Clock = std::chrono::steady_clock;

class RoundTripClock {
public:
    // One call arrived; only those before the in-flight phase count as sequential.
    void call() {
        if (!in_flight_) arrivals_.push_back(Clock::now());
    }
    // The page starts the phase with many calls in flight.
    void start_in_flight() {
        in_flight_ = true;
        in_flight_start_ = Clock::now();
    }
    // The last call of the in-flight phase arrived.
    void end_in_flight(std::uint64_t calls) {
        in_flight_end_ = Clock::now();
        in_flight_calls_ = calls;
    }

    // One JSON line: median and 99th percentile of a sequential round trip in microseconds,
    // and calls per second with many in flight.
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
        char line[200];
        std::snprintf(line, sizeof line,
                      "{\"median_us\":%.2f,\"p99_us\":%.2f,\"calls_per_s\":%.1f,\"samples\":%zu}",
                      at(0.5), at(0.99), rate, gaps.size());
        return line;
    }

private:
    std::vector<Clock::time_point> arrivals_;
    bool in_flight_ = false;
    Clock::time_point in_flight_start_{}, in_flight_end_{};
    std::uint64_t in_flight_calls_ = 0;
};

}  // namespace ovela::bench
