/*
 * Validates and builds the guards that key-chain items carry. SecAccessControlCreateWithFlags
 * checks the protection class against a fixed list, rejects flag bits outside the known set, then
 * reads the current device's settings, which can make creation fail. Only after all three checks
 * pass does it return a shared immutable SecAccessControl and clear the caller's error text.
 */
#include "platform/security/SecAccessControl.h"

#include "platform/device/DeviceFolder.h"
#include "platform/foundation/Log.h"

#include <array>
#include <mutex>

namespace platform {

namespace {

// Any protection string outside this list makes creation return null.
constexpr std::array knownProtections = {
    kSecAttrAccessibleWhenUnlocked,
    kSecAttrAccessibleWhenUnlockedThisDeviceOnly,
    kSecAttrAccessibleAfterFirstUnlock,
    kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly,
    kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly,
};

constexpr SecAccessControlCreateFlags knownFlags = kSecAccessControlUserPresence | kSecAccessControlBiometryAny
    | kSecAccessControlBiometryCurrentSet | kSecAccessControlDevicePasscode;

// The device setting "accessControlFails": true makes every access-control object fail, so that the
// roads of code that cannot guard an item can be tried.
bool deviceRefusesAccessControl()
{
    auto device = DeviceFolder::current();
    // Without a device folder there is no setting to read, so creation goes ahead.
    if (!device)
        return false;
    auto value = device->settings().snapshot()->value("accessControlFails", nlohmann::json(false));
    if (value.is_boolean())
        return value.get<bool>();
    // Logged once per process, because this check runs on every creation; a value such as "yes" is
    // ignored.
    static std::once_flag logged;
    std::call_once(logged, [&] {
        Log::line("the device settings " + device->settings().filePath().string() + ": \"accessControlFails\" must be true or false; it is ignored");
    });
    return false;
}

}

SecAccessControl::SecAccessControl(std::string protection, SecAccessControlCreateFlags flags)
    : m_protection(std::move(protection))
    , m_flags(flags)
{
}

bool SecAccessControl::requiresUserPresence() const
{
    // Any known bit counts: flags 0 gives false, BiometryAny (2) gives true.
    return m_flags & knownFlags;
}

SecAccessControlRef SecAccessControlCreateWithFlags(std::string_view protection, SecAccessControlCreateFlags flags,
                                                    std::string* error)
{
    bool known = false;
    for (auto candidate : knownProtections)
        known = known || candidate == protection;
    if (!known) {
        if (error)
            *error = "unknown protection class \"" + std::string(protection) + "\"";
        return nullptr;
    }
    // The known bits are 0x1B, so flags 0x5 fails and the message names 4.
    if (flags & ~knownFlags) {
        if (error)
            *error = "unknown access-control flags " + std::to_string(flags & ~knownFlags);
        return nullptr;
    }
    if (deviceRefusesAccessControl()) {
        if (error)
            *error = "the device cannot make access-control objects now (\"accessControlFails\" in its settings)";
        return nullptr;
    }
    // Cleared so that a reused string does not keep an earlier message after success.
    if (error)
        error->clear();
    return std::make_shared<const SecAccessControl>(std::string(protection), flags);
}

}
