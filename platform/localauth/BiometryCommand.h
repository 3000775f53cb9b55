#pragma once

#include "platform/device/ControlResponder.h"

#include <chrono>
#include <string>
#include <vector>

namespace platform {

// The control command "biometry", which plays the person at the fingerprint sensor:
//   biometry                         the sensor's state and the prompt shown now
//   biometry enrol                   enrols a new finger (the domain state changes)
//   biometry unenrol [ID|all]        removes one finger, or all (the default)
//   biometry match|nomatch|cancel|fallback|passcode
//                                    answers the prompt shown now, or the next one shown within
//                                    `promptWait`; refused when none shows, or it offers no such answer
class BiometryCommand {
public:
    static constexpr std::chrono::milliseconds promptWait { 10000 };

    static void run(const std::vector<std::string>& args, ControlResponder respond);
};

}
