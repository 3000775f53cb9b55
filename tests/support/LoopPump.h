#pragma once

#include <chrono>
#include <functional>

namespace hybridtest {

// Runs the main loop until `condition` holds. False when `timeout` passes first.
bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs the main loop for at least `duration`; for checks that something does *not* happen.
void pumpFor(std::chrono::milliseconds duration);

}

#define PUMP_UNTIL(condition) \
    ASSERT_TRUE(hybridtest::pumpUntil([&] { return static_cast<bool>(condition); })) << "timed out waiting for " #condition
