#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

using SecAccessControlCreateFlags = uint32_t;

inline constexpr SecAccessControlCreateFlags kSecAccessControlUserPresence = 1u << 0;
inline constexpr SecAccessControlCreateFlags kSecAccessControlBiometryAny = 1u << 1;
inline constexpr SecAccessControlCreateFlags kSecAccessControlBiometryCurrentSet = 1u << 3;
inline constexpr SecAccessControlCreateFlags kSecAccessControlDevicePasscode = 1u << 4;

// Protection classes: when an item may be read.
inline constexpr std::string_view kSecAttrAccessibleWhenUnlocked = "when-unlocked";
inline constexpr std::string_view kSecAttrAccessibleWhenUnlockedThisDeviceOnly = "when-unlocked-this-device";
inline constexpr std::string_view kSecAttrAccessibleAfterFirstUnlock = "after-first-unlock";
inline constexpr std::string_view kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly = "after-first-unlock-this-device";
inline constexpr std::string_view kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly = "when-passcode-set-this-device";

// The guard on a key-chain item: a protection class and the flags that say who must be present to
// read it. A plain value; the key chain stores it with the item and checks it on every read.
class SecAccessControl {
public:
    SecAccessControl(std::string protection, SecAccessControlCreateFlags flags);

    // True when reading the item needs the user (fingerprint or device passcode).
    bool requiresUserPresence() const;

    const std::string& protection() const { return m_protection; }
    SecAccessControlCreateFlags flags() const { return m_flags; }

    bool operator==(const SecAccessControl&) const = default;

private:
    std::string m_protection;
    SecAccessControlCreateFlags m_flags;
};

using SecAccessControlRef = std::shared_ptr<const SecAccessControl>;

// Null, with `error` set to one clear line when given, for an unknown protection class or flags.
SecAccessControlRef SecAccessControlCreateWithFlags(std::string_view protection, SecAccessControlCreateFlags flags,
                                                    std::string* error);

}
