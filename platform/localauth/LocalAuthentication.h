#pragma once

#include "platform/security/OSStatus.h"
#include "platform/security/SecAccessControl.h"

#include <string>

namespace platform {

// The device's local-authentication service. `install` (once, at start-up) registers the context
// class "LAContext" for the run-time lookup, the control command "biometry", the key chain's
// user-presence check (the prompt for items guarded by user presence), the check of the device's
// biometry settings at launch and the end of every prompt when the application ends.
class LocalAuthentication {
public:
    static void install();

    // The key chain's user-presence check: shows the key-chain prompt with `prompt` and waits for it
    // on the calling thread. errSecSuccess for a finger or the passcode, errSecUserCanceled for a
    // cancel (or the application ending), errSecAuthFailed for a finger that does not match or a
    // device with neither usable biometry nor a passcode. On the main thread it shows nothing and
    // answers errSecInteractionNotAllowed, since waiting there would stop the prompt itself.
    static OSStatus checkUserPresence(const SecAccessControl& guard, const std::string& prompt);
};

}
