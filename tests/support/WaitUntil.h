#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Polls pred in real time until it holds or the timeout passes (a generous
// one: the machine is shared); whether it holds.
inline bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
