/*
 * Maps each local-authentication code to the system's description and wraps it in an error of
 * LAErrorDomain that carries the same code.
 */
#include "platform/localauth/LAError.h"

namespace platform {

Error makeLAError(LAError code)
{
    // A value outside the listed codes, such as one cast from another number, keeps this text,
    // while the error still carries its own number.
    const char* text = "Authentication failed.";
    switch (code) {
    case LAErrorAuthenticationFailed:
        text = "Authentication failed.";
        break;
    case LAErrorUserCancel:
        text = "Canceled by user.";
        break;
    case LAErrorUserFallback:
        text = "Fallback authentication mechanism selected.";
        break;
    case LAErrorSystemCancel:
        text = "Canceled by system.";
        break;
    case LAErrorPasscodeNotSet:
        text = "Passcode not set.";
        break;
    case LAErrorBiometryNotAvailable:
        text = "Biometry is not available on this device.";
        break;
    case LAErrorBiometryNotEnrolled:
        text = "No identities are enrolled.";
        break;
    case LAErrorBiometryLockout:
        text = "Biometry is locked out.";
        break;
    case LAErrorAppCancel:
        text = "Canceled by another authentication.";
        break;
    case LAErrorInvalidContext:
        text = "The context is invalid.";
        break;
    case LAErrorNotInteractive:
        text = "Interaction not allowed.";
        break;
    }
    return Error::make(LAErrorDomain, code, text);
}

}
