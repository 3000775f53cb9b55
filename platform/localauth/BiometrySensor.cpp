/*
 * Reads the simulated fingerprint sensor from the device settings file and writes enrolment back
 * to it. parse turns the settings into a BiometryState, failing with a message that names the
 * file. current falls back to a sensorless state when the settings are bad and logs each distinct
 * error once. unavailability maps a state to the first LAError that stops biometry, and
 * domainState hashes the enrolled fingers. enrol and unenrol rewrite only the fingers list.
 */
#include "platform/localauth/BiometrySensor.h"

#include "platform/device/DeviceFolder.h"
#include "platform/foundation/Log.h"

#include <glib.h>

#include <algorithm>
#include <mutex>
#include <set>

namespace platform {

namespace {

// The device's settings as one consistent snapshot, and the file they come from.
std::pair<std::shared_ptr<const nlohmann::json>, std::string> deviceSettings()
{
    auto device = DeviceFolder::current();
    // Without a device folder the settings are an empty object and an empty path, which parse to
    // the defaults.
    if (!device)
        return { std::make_shared<const nlohmann::json>(nlohmann::json::object()), std::string() };
    return { device->settings().snapshot(), device->settings().filePath().string() };
}

}

Result<BiometryState> BiometrySensor::parse(const nlohmann::json& settings, const std::string& file)
{
    using R = Result<BiometryState>;
    auto fail = [&](const std::string& message) { return R::failure("the device settings " + file + ": " + message); };
    BiometryState state;
    // Without a "fingers" key this default finger stays enrolled; an empty list means none are
    // enrolled.
    state.fingers = { defaultFinger };
    if (!settings.is_object())
        return state;
    if (settings.contains("passcodeSet")) {
        if (!settings["passcodeSet"].is_boolean())
            return fail("\"passcodeSet\" must be true or false");
        state.passcodeSet = settings["passcodeSet"].get<bool>();
    }
    if (!settings.contains("biometry"))
        return state;
    const auto& biometry = settings["biometry"];
    if (!biometry.is_object())
        return fail("\"biometry\" must be an object such as {\"sensor\": true, \"fingers\": [], \"lockout\": false}");
    for (const char* key : { "sensor", "lockout" }) {
        if (biometry.contains(key) && !biometry[key].is_boolean())
            return fail(std::string("\"biometry\".\"") + key + "\" must be true or false");
    }
    // Missing keys mean a sensor is present and not locked out.
    state.sensor = biometry.value("sensor", true);
    state.lockout = biometry.value("lockout", false);
    if (biometry.contains("fingers")) {
        const auto& fingers = biometry["fingers"];
        // Every entry must be non-empty text; an empty list passes and leaves no fingers enrolled.
        bool texts = fingers.is_array()
            && std::all_of(fingers.begin(), fingers.end(), [](const auto& f) { return f.is_string() && !f.template get<std::string>().empty(); });
        if (!texts)
            return fail("\"biometry\".\"fingers\" must be a list of finger identifiers (texts)");
        state.fingers = fingers.get<std::vector<std::string>>();
    }
    return state;
}

BiometryState BiometrySensor::current()
{
    auto [settings, file] = deviceSettings();
    auto parsed = parse(*settings, file);
    if (parsed)
        return *parsed;
    static std::mutex loggedMutex;
    // Messages already logged, so a bad file is reported once per distinct error instead of on
    // every read. The mutex lets any thread call this.
    static std::set<std::string> logged;
    {
        std::lock_guard lock(loggedMutex);
        if (logged.insert(parsed.error()).second)
            Log::line(parsed.error() + "; the device has no fingerprint sensor until it is corrected.");
    }
    BiometryState none;
    none.sensor = false;
    return none;
}

std::optional<std::string> BiometrySensor::settingsError()
{
    auto [settings, file] = deviceSettings();
    auto parsed = parse(*settings, file);
    return parsed ? std::nullopt : std::optional<std::string>(parsed.error());
}

std::optional<LAError> BiometrySensor::unavailability(const BiometryState& state)
{
    // The first failing check wins: no sensor together with a lockout gives BiometryNotAvailable.
    if (!state.sensor)
        return LAErrorBiometryNotAvailable;
    if (!state.passcodeSet)
        return LAErrorPasscodeNotSet;
    if (state.fingers.empty())
        return LAErrorBiometryNotEnrolled;
    if (state.lockout)
        return LAErrorBiometryLockout;
    return std::nullopt;
}

std::vector<uint8_t> BiometrySensor::domainState(const BiometryState& state)
{
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    // Order matters, so the same fingers in another order give another state; no fingers hash
    // empty input.
    for (const auto& finger : state.fingers) {
        // Each identifier with its length, so ["ab", "c"] and ["a", "bc"] differ.
        std::string entry = std::to_string(finger.size()) + ":" + finger;
        g_checksum_update(checksum, reinterpret_cast<const guchar*>(entry.data()), static_cast<gssize>(entry.size()));
    }
    std::vector<uint8_t> digest(32);
    gsize length = digest.size();
    // SHA-256 yields 32 bytes; length is set to what was written and the vector is trimmed to it.
    g_checksum_get_digest(checksum, digest.data(), &length);
    g_checksum_free(checksum);
    digest.resize(length);
    return digest;
}

namespace {

// Writes the new enrolment into the device's settings: the fingers only, so that the other keys stay
// as they are in the file.
Status writeFingers(const std::vector<std::string>& fingers)
{
    auto device = DeviceFolder::current();
    if (!device)
        return Status::failure("no device folder is set up");
    // Refuses while the file does not parse, so the new list is not written into settings that
    // current cannot read.
    if (auto error = BiometrySensor::settingsError())
        return Status::failure(*error);
    return device->settings().update({ { "biometry", { { "fingers", fingers } } } });
}

}

Result<std::string> BiometrySensor::enrol()
{
    auto state = current();
    // A random UUID makes each id new. The fingers enrolled now, including the default finger, are
    // kept alongside it.
    gchar* uuid = g_uuid_string_random();
    std::string id = std::string("finger-") + uuid;
    g_free(uuid);
    state.fingers.push_back(id);
    if (auto written = writeFingers(state.fingers); !written)
        return Result<std::string>::failure(written.error());
    return id;
}

Result<std::vector<std::string>> BiometrySensor::unenrol(const std::string& id)
{
    using R = Result<std::vector<std::string>>;
    auto state = current();
    std::vector<std::string> left;
    // "all" writes an empty list; otherwise only the first copy of the id is removed.
    if (id != "all") {
        left = state.fingers;
        auto found = std::find(left.begin(), left.end(), id);
        if (found == left.end())
            return R::failure("no enrolled finger \"" + id + "\"");
        left.erase(found);
    }
    if (auto written = writeFingers(left); !written)
        return R::failure(written.error());
    // Returns the fingers that remain.
    return left;
}

}
