#pragma once

#include "platform/foundation/Result.h"
#include "platform/localauth/LAError.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The simulated fingerprint hardware as the device's settings describe it:
//   "biometry": {"sensor": true, "fingers": ["..."], "lockout": false}, "passcodeSet": true
// Absent keys take these defaults, with one enrolled finger, so an app works on a fresh device.
struct BiometryState {
    bool sensor { true };
    std::vector<std::string> fingers;
    bool lockout { false };
    bool passcodeSet { true };
};

class BiometrySensor {
public:
    // The finger a device has enrolled until its settings say otherwise.
    static constexpr const char* defaultFinger = "finger-1";

    // The state in a settings object; an error names the file and the key of a value of the wrong kind.
    static Result<BiometryState> parse(const nlohmann::json& settings, const std::string& file = "settings.json");
    // The current device's state, read afresh (defaults without a device). A settings value that
    // cannot be read is logged once and counts as a device without a sensor. Any thread.
    static BiometryState current();
    // Why the current device's biometry settings cannot be read, or absent when they can.
    static std::optional<std::string> settingsError();

    // Why the biometric policy cannot be evaluated now, checked in this order: no sensor
    // (LAErrorBiometryNotAvailable), no passcode (LAErrorPasscodeNotSet), no finger enrolled
    // (LAErrorBiometryNotEnrolled), locked out (LAErrorBiometryLockout). Absent when it can.
    static std::optional<LAError> unavailability(const BiometryState& state);
    // The policy domain state: a SHA-256 digest of the enrolled fingers in their order, so it stays
    // the same across restarts and changes with every enrol or unenrol.
    static std::vector<uint8_t> domainState(const BiometryState& state);

    // Main thread. Enrols a new finger with a fresh identifier and writes the settings; answers it.
    static Result<std::string> enrol();
    // Main thread. Removes the finger `id`, or every finger for "all"; answers the fingers left.
    static Result<std::vector<std::string>> unenrol(const std::string& id);
};

}
