#pragma once

#include "kestrin/CallResult.h"
#include "kestrin/ShellPlugin.h"
#include "platform/foundation/Error.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// The fingerprint plug-in. The page learns through it whether biometric authentication can be used
// now and whether the enrolled fingerprints changed since it last asked, and has the user verified
// before it opens a locked feature: by reading a key-chain item that opens only after a fingerprint or
// the device passcode, or by a biometric policy evaluation whose fallback button hands the decision
// back to the page. The prompt always comes from the app's string table, never from the page. Every
// call into local authentication and the key chain runs on the shell's background queue; answers go
// back through `sendResult` from whichever thread has them.
class TouchID : public kestrin::ShellPlugin {
public:
    TouchID();

    void isAvailable(const kestrin::PluginCommand& command);
    void didFingerprintDatabaseChange(const kestrin::PluginCommand& command);
    void verifyFingerprint(const kestrin::PluginCommand& command);
    void verifyFingerprintWithCustomPasswordFallback(const kestrin::PluginCommand& command);
    void verifyFingerprintWithCustomPasswordFallbackAndEnterPasswordLabel(const kestrin::PluginCommand& command);

    // The biometric verification: answers `callbackRef` with the outcome of an evaluation of the
    // biometric policy that shows `message`, with `label` as the fallback button's title when given.
    void verifyFingerprintWithCustomPasswordFallback(const std::string& callbackRef, const std::string& message,
        std::optional<std::string> label);
    // Adds the key-chain item guarded by user presence. True once the add was asked for, whatever its
    // outcome; false when the item's access control cannot be made (logged).
    bool createKeyChainEntry();

    // {"code": the error's code, "localizedDescription": its description}: exactly these two keys.
    static nlohmann::json errorDictionary(const platform::Error& error);
    // The main bundle's CFBundleIdentifier followed by ".TouchIDPlugin", made once per process at
    // its first use.
    static const std::string& keyChainServiceName();
    // The prompt: the string table's text for "UNLOCK_ACCESS_TO_LOCKED_FATURE" (the key itself when
    // the table lacks it).
    static std::string promptText();

    static constexpr const char* keyChainAccount = "TouchIDKey";
    static constexpr const char* serviceNameSuffix = ".TouchIDPlugin";
    static constexpr const char* domainStateKey = "FingerprintDatabaseStateKey";
    static constexpr const char* promptKey = "UNLOCK_ACCESS_TO_LOCKED_FATURE";

private:
    void checkBiometricsAvailable(const kestrin::PluginCommand& command);
    void checkFingerprintDatabaseChange(const kestrin::PluginCommand& command);
    void verifyWithKeyChainItem(const kestrin::PluginCommand& command, const std::string& prompt, const std::string& callbackRef);
    void evaluateBiometricPolicy(const std::string& callbackRef, std::optional<std::string> label, const std::string& prompt);
    void sendBiometricEvaluationResult(const std::string& callbackRef, bool success, const std::optional<platform::Error>& error);

    void send(const kestrin::CallResult& result, const std::string& callbackRef);
    void runOffMain(std::function<void()> work);
};
