#include "Plugins/fingerprint/TouchID.h"

#include "kestrin/CallResult.h"
#include "kestrin/ShellServices.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ClassLookup.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/localauth/LAContext.h"
#include "platform/security/SecAccessControl.h"
#include "platform/security/SecItem.h"

#include <mutex>

using kestrin::CallResult;
using kestrin::PluginCommand;
using kestrin::ResultStatus;

namespace {

// The item's value means nothing: what matters is the guard on it.
constexpr std::string_view placeholderValue = "touchid-guard";
static_assert(placeholderValue.size() == 13);

constexpr platform::LAPolicy biometricPolicy = platform::LAPolicyDeviceOwnerAuthenticationWithBiometrics;

// A fresh context of the local-authentication facility; null where the facility is missing.
std::shared_ptr<platform::LAContext> makeContext()
{
    auto factory = platform::ClassLookup::classNamed<platform::LAContext>("LAContext");
    return factory ? factory() : nullptr;
}

bool hasLocalAuthentication()
{
    return static_cast<bool>(platform::ClassLookup::classNamed<platform::LAContext>("LAContext"));
}

// A check that failed: the error's description, or no message when it came without one.
CallResult failedCheckResult(const std::optional<platform::Error>& error)
{
    return CallResult::textResult(ResultStatus::Error,
        error ? std::optional<std::string>(error->localizedDescription()) : std::nullopt);
}

CallResult errorMapResult(const std::optional<platform::Error>& error)
{
    if (!error)
        return CallResult::statusResult(ResultStatus::Error);
    return CallResult::mapResult(ResultStatus::Error, TouchID::errorDictionary(*error));
}

}

TouchID::TouchID()
{
    registerAction("isAvailable", &TouchID::isAvailable);
    registerAction("didFingerprintDatabaseChange", &TouchID::didFingerprintDatabaseChange);
    registerAction("verifyFingerprint", &TouchID::verifyFingerprint);
    registerAction("verifyFingerprintWithCustomPasswordFallback",
        static_cast<void (TouchID::*)(const PluginCommand&)>(&TouchID::verifyFingerprintWithCustomPasswordFallback));
    registerAction("verifyFingerprintWithCustomPasswordFallbackAndEnterPasswordLabel",
        &TouchID::verifyFingerprintWithCustomPasswordFallbackAndEnterPasswordLabel);
}

void TouchID::isAvailable(const PluginCommand& command)
{
    if (!hasLocalAuthentication()) {
        send(CallResult::statusResult(ResultStatus::Error), command.callbackRef());
        return;
    }
    auto self = std::static_pointer_cast<TouchID>(shared_from_this());
    runOffMain([self, command] { self->checkBiometricsAvailable(command); });
}

void TouchID::checkBiometricsAvailable(const PluginCommand& command)
{
    std::optional<platform::Error> error;
    auto context = makeContext();
    bool canEvaluate = context && context->canEvaluatePolicy(biometricPolicy, &error);
    send(canEvaluate ? CallResult::statusResult(ResultStatus::Ok) : errorMapResult(error), command.callbackRef());
}

void TouchID::didFingerprintDatabaseChange(const PluginCommand& command)
{
    auto self = std::static_pointer_cast<TouchID>(shared_from_this());
    runOffMain([self, command] { self->checkFingerprintDatabaseChange(command); });
}

void TouchID::checkFingerprintDatabaseChange(const PluginCommand& command)
{
    std::optional<platform::Error> error;
    auto context = makeContext();
    if (!context || !context->canEvaluatePolicy(biometricPolicy, &error)) {
        send(failedCheckResult(error), command.callbackRef());
        return;
    }
    if (!context->respondsToSelector("evaluatedPolicyDomainState")) {
        send(CallResult::boolResult(ResultStatus::Ok, false), command.callbackRef());
        return;
    }
    auto domainState = context->evaluatedPolicyDomainState();
    if (!domainState) {
        // A successful check that leaves no state: nothing to compare or keep, and the page still
        // gets its answer.
        send(CallResult::boolResult(ResultStatus::Ok, false), command.callbackRef());
        return;
    }
    const std::string newState = platform::Base64::encode(*domainState);
    auto& defaults = platform::UserDefaults::standard();
    const std::optional<std::string> oldState = defaults.stringForKey(domainStateKey);
    const bool changed = oldState && *oldState != newState;
    send(CallResult::boolResult(ResultStatus::Ok, changed), command.callbackRef());
    defaults.setObject(newState, domainStateKey);
    defaults.synchronize();
}

void TouchID::verifyFingerprint(const PluginCommand& command)
{
    std::string prompt = promptText();
    std::string callbackRef = command.callbackRef();
    auto self = std::static_pointer_cast<TouchID>(shared_from_this());
    runOffMain([self, command, prompt, callbackRef] { self->verifyWithKeyChainItem(command, prompt, callbackRef); });
}

void TouchID::verifyWithKeyChainItem(const PluginCommand& command, const std::string& prompt, const std::string& callbackRef)
{
    const std::string& service = keyChainServiceName();
    if (!createKeyChainEntry()) {
        platform::Log::line("Keychain trouble. Falling back to verifyFingerprintWithCustomPasswordFallback.");
        verifyFingerprintWithCustomPasswordFallback(command);
        return;
    }
    platform::SecDictionary query {
        { std::string(platform::kSecClass), std::string(platform::kSecClassGenericPassword) },
        { std::string(platform::kSecAttrAccount), std::string(keyChainAccount) },
        { std::string(platform::kSecAttrService), service },
        { std::string(platform::kSecUseOperationPrompt), prompt },
    };
    const platform::OSStatus status = platform::SecItemCopyMatching(query, nullptr);
    if (status == platform::errSecSuccess) {
        platform::Log::line("Fingerprint or device passcode validated.");
        send(CallResult::statusResult(ResultStatus::Ok), callbackRef);
        return;
    }
    platform::Log::line("Fingerprint or device passcode could not be validated. Status " + std::to_string(status) + ".");
    auto error = platform::Error::make(platform::NSOSStatusErrorDomain, static_cast<int64_t>(status));
    send(CallResult::mapResult(ResultStatus::Error, errorDictionary(error)), callbackRef);
}

bool TouchID::createKeyChainEntry()
{
    platform::SecDictionary attributes {
        { std::string(platform::kSecClass), std::string(platform::kSecClassGenericPassword) },
        { std::string(platform::kSecAttrAccount), std::string(keyChainAccount) },
        { std::string(platform::kSecAttrService), keyChainServiceName() },
    };
    std::string failure;
    auto accessControl = platform::SecAccessControlCreateWithFlags(platform::kSecAttrAccessibleWhenUnlockedThisDeviceOnly,
        platform::kSecAccessControlUserPresence, &failure);
    if (!accessControl || !failure.empty()) {
        auto error = platform::Error::make(platform::NSOSStatusErrorDomain, platform::errSecParam, failure);
        platform::Log::line("Can't store identifier '" + std::string(keyChainAccount) + "' in the KeyChain: " + error.description() + ".");
        return false;
    }
    attributes[std::string(platform::kSecAttrAccessControl)] = accessControl;
    attributes[std::string(platform::kSecUseNoAuthenticationUI)] = true;
    attributes[std::string(platform::kSecValueData)] = std::vector<uint8_t>(placeholderValue.begin(), placeholderValue.end());
    // From the second call on the add fails because the item stands; the read that follows decides.
    platform::SecItemAdd(attributes, nullptr);
    return true;
}

void TouchID::verifyFingerprintWithCustomPasswordFallback(const PluginCommand& command)
{
    verifyFingerprintWithCustomPasswordFallback(command.callbackRef(), promptText(), std::nullopt);
}

void TouchID::verifyFingerprintWithCustomPasswordFallbackAndEnterPasswordLabel(const PluginCommand& command)
{
    auto label = command.argumentAt(1, nullptr, kestrin::ArgKind::String);
    verifyFingerprintWithCustomPasswordFallback(command.callbackRef(), promptText(),
        label.is_string() ? std::optional<std::string>(label.get<std::string>()) : std::nullopt);
}

void TouchID::verifyFingerprintWithCustomPasswordFallback(const std::string& callbackRef, const std::string& message,
    std::optional<std::string> label)
{
    if (!hasLocalAuthentication()) {
        send(CallResult::statusResult(ResultStatus::Error), callbackRef);
        return;
    }
    auto self = std::static_pointer_cast<TouchID>(shared_from_this());
    runOffMain([self, callbackRef, label, message] { self->evaluateBiometricPolicy(callbackRef, label, message); });
}

void TouchID::evaluateBiometricPolicy(const std::string& callbackRef, std::optional<std::string> label, const std::string& prompt)
{
    std::optional<platform::Error> error;
    auto context = makeContext();
    if (!context || !context->canEvaluatePolicy(biometricPolicy, &error)) {
        send(failedCheckResult(error), callbackRef);
        return;
    }
    if (label)
        context->setLocalizedFallbackTitle(*label);
    auto self = std::static_pointer_cast<TouchID>(shared_from_this());
    context->evaluatePolicy(biometricPolicy, prompt, [self, callbackRef](bool success, std::optional<platform::Error> error) {
        self->sendBiometricEvaluationResult(callbackRef, success, error);
    });
}

void TouchID::sendBiometricEvaluationResult(const std::string& callbackRef, bool success, const std::optional<platform::Error>& error)
{
    send(success ? CallResult::statusResult(ResultStatus::Ok) : errorMapResult(error), callbackRef);
}

nlohmann::json TouchID::errorDictionary(const platform::Error& error)
{
    return { { "code", error.code() }, { "localizedDescription", error.localizedDescription() } };
}

const std::string& TouchID::keyChainServiceName()
{
    static std::once_flag made;
    static std::string name;
    std::call_once(made, [] {
        auto bundle = platform::Bundle::mainBundle();
        auto identifier = bundle ? bundle->objectForInfoDictionaryKey("CFBundleIdentifier") : nlohmann::json();
        name = (identifier.is_string() ? identifier.get<std::string>() : std::string()) + serviceNameSuffix;
    });
    return name;
}

std::string TouchID::promptText()
{
    auto bundle = platform::Bundle::mainBundle();
    return bundle ? bundle->localizedString(promptKey, "", "") : std::string(promptKey);
}

void TouchID::send(const CallResult& result, const std::string& callbackRef)
{
    if (auto services = shellServices())
        services->sendResult(result, callbackRef);
}

void TouchID::runOffMain(std::function<void()> work)
{
    if (auto services = shellServices())
        services->runOffMain(std::move(work));
}
