#include "platform/security/SecAccessControl.h"

#include <array>

namespace platform {

namespace {

constexpr std::array knownProtections = {
    kSecAttrAccessibleWhenUnlocked,
    kSecAttrAccessibleWhenUnlockedThisDeviceOnly,
    kSecAttrAccessibleAfterFirstUnlock,
    kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly,
    kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly,
};

constexpr SecAccessControlCreateFlags knownFlags = kSecAccessControlUserPresence | kSecAccessControlBiometryAny
    | kSecAccessControlBiometryCurrentSet | kSecAccessControlDevicePasscode;

}

SecAccessControl::SecAccessControl(std::string protection, SecAccessControlCreateFlags flags)
    : m_protection(std::move(protection))
    , m_flags(flags)
{
}

bool SecAccessControl::requiresUserPresence() const
{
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
    if (flags & ~knownFlags) {
        if (error)
            *error = "unknown access-control flags " + std::to_string(flags & ~knownFlags);
        return nullptr;
    }
    if (error)
        error->clear();
    return std::make_shared<const SecAccessControl>(std::string(protection), flags);
}

}
