#pragma once

#include "platform/foundation/Error.h"

#include <string>

namespace platform {

// The domain of local-authentication errors and its codes, with the platform's numbers.
inline constexpr const char* LAErrorDomain = "com.apple.LocalAuthentication";

enum LAError : long {
    LAErrorAuthenticationFailed = -1,
    LAErrorUserCancel = -2,
    LAErrorUserFallback = -3,
    LAErrorSystemCancel = -4,
    LAErrorPasscodeNotSet = -5,
    LAErrorBiometryNotAvailable = -6,
    LAErrorBiometryNotEnrolled = -7,
    LAErrorBiometryLockout = -8,
    LAErrorAppCancel = -9,
    LAErrorInvalidContext = -10,
    LAErrorNotInteractive = -1004,
};

// Older names of the biometry codes.
inline constexpr LAError LAErrorTouchIDNotAvailable = LAErrorBiometryNotAvailable;
inline constexpr LAError LAErrorTouchIDNotEnrolled = LAErrorBiometryNotEnrolled;
inline constexpr LAError LAErrorTouchIDLockout = LAErrorBiometryLockout;

enum LAPolicy : long {
    LAPolicyDeviceOwnerAuthenticationWithBiometrics = 1,
    LAPolicyDeviceOwnerAuthentication = 2,
};

// An error of LAErrorDomain with the system's description of `code`.
Error makeLAError(LAError code);

}
