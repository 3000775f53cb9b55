#pragma once

#include "kestrin/ShellViewController.h"
#include "tests/support/LoopPump.h"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace benchsupport {

// Runs script in the shell's main page, awaiting a promise; the value, or none (with a line on
// standard error) when it fails or takes longer than `timeout`.
inline std::optional<nlohmann::json> runInPage(kestrin::ShellViewController& controller, const std::string& script,
    std::chrono::milliseconds timeout = std::chrono::minutes(5))
{
    bool done = false;
    std::optional<nlohmann::json> answer;
    controller.evaluateForControl(script, [&](bool ok, nlohmann::json value, std::string error) {
        done = true;
        if (ok)
            answer = std::move(value);
        else
            std::fprintf(stderr, "script failed: %s\n", error.c_str());
    });
    if (!hybridtest::pumpUntil([&] { return done; }, timeout))
        std::fprintf(stderr, "script timed out\n");
    return answer;
}

}
