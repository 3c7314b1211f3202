#pragma once

#include "tests/support/EnvironmentVariable.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <stdlib.h>

namespace boardsim::testing {

// A fresh temporary folder that XDG_CONFIG_HOME points at while it lives.
class ScopedConfigHome {
public:
    const std::filesystem::path& Root() const { return dir_.Path(); }
    std::filesystem::path Ports() const { return Root() / "Vandermolt" / "ports"; }
    // Where the administrator's links for every user go, kept inside the
    // test's folder too, so that the machine's own never count.
    std::filesystem::path SystemPorts() const { return Root() / "system" / "Vandermolt" / "ports"; }

private:
    TempDir dir_;
    ScopedEnvironmentVariable xdg_{"XDG_CONFIG_HOME", dir_.Path().string()};
    ScopedEnvironmentVariable system_{"KELMARIS_SYSTEM_PORTS", SystemPorts().string()};
};

// Sets (or with nothing, removes) environment variables while it lives; the
// last one set is put back first.
class ScopedEnvironment {
public:
    void Set(const std::string& name, const std::optional<std::string>& value)
    {
        variables_.push_back(std::make_unique<ScopedEnvironmentVariable>(name, value));
    }

    ~ScopedEnvironment()
    {
        while (!variables_.empty())
            variables_.pop_back();
    }

private:
    std::vector<std::unique_ptr<ScopedEnvironmentVariable>> variables_;
};

// A motor's three switches (as the board holds them or as a snapshot shows
// them) as one text, so that a failure shows them all: e.g. "half step, no
// freewheel, output lines".
template <typename Motor>
std::string Switches(const Motor& motor)
{
    const auto named = [](bool on, const char* name) { return std::string(on ? "" : "no ") + name; };
    return named(motor.halfStep, "half step") + ", " + named(motor.freewheel, "freewheel") + ", " +
           named(motor.outputLines, "output lines");
}

} // namespace boardsim::testing
