#pragma once

// What the soak tests share: counting the process's open descriptors, a
// watchdog that turns a hang into a failure with a message, and the spread
// of measured durations.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace soak {

using Clock = std::chrono::steady_clock;

// Descriptors the process holds now.
inline int OpenDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n - 1;  // the iterator's own
}

// A step that does not end within its limit is a deadlock: the process
// stops with the step's name instead of waiting for the test's time-out.
class Watchdog {
public:
    explicit Watchdog(std::chrono::milliseconds limit) : limit_(limit), thread_([this] { Watch(); }) {}
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // A new step begins; what names it in the message.
    void Step(std::string what)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        what_ = std::move(what);
        deadline_ = Clock::now() + limit_;
    }

private:
    void Watch()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!done_) {
            if (Clock::now() > deadline_) {
                std::fprintf(stderr, "deadlock: '%s' did not end within %lld ms\n", what_.c_str(),
                             static_cast<long long>(limit_.count()));
                std::abort();
            }
            wake_.wait_for(lock, std::chrono::milliseconds(50));
        }
    }

    const std::chrono::milliseconds limit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::string what_ = "start";
    Clock::time_point deadline_ = Clock::now() + limit_;
    std::thread thread_;
};

// Durations in milliseconds, summarised for the test's output.
class Durations {
public:
    void Add(Clock::duration d) { ms_.push_back(std::chrono::duration<double, std::milli>(d).count()); }

    double Percentile(double p) const
    {
        if (ms_.empty())
            return 0;
        std::vector<double> v = ms_;
        std::sort(v.begin(), v.end());
        const auto i = static_cast<std::size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
        return v[std::min(i, v.size() - 1)];
    }
    double Max() const { return ms_.empty() ? 0 : *std::max_element(ms_.begin(), ms_.end()); }
    std::size_t Over(double limitMs) const
    {
        return static_cast<std::size_t>(std::count_if(ms_.begin(), ms_.end(), [&](double v) { return v > limitMs; }));
    }

    // Printed and kept in the test's XML report.
    void Report(const std::string& what) const
    {
        char line[160];
        std::snprintf(line, sizeof line, "%s: p50 %.2f ms, p99 %.2f ms, max %.2f ms over %zu", what.c_str(),
                      Percentile(50), Percentile(99), Max(), ms_.size());
        std::printf("%s\n", line);
        testing::Test::RecordProperty(what, line);
    }

private:
    std::vector<double> ms_;
};

} // namespace soak
