#include "Plugins/crypto/Encryptor.h"

#include "Plugins/crypto/AESUtil.h"
#include "Plugins/crypto/RSA.h"
#include "kestrin/CallResult.h"
#include "kestrin/ShellServices.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"

namespace {

constexpr const char* privateKeyPreference = "EncryptorPrivateKeyFile";
constexpr const char* wrappedKeyPreference = "EncryptorWrappedKeyFile";

}

Encryptor::Encryptor()
{
    registerAction("encrypt", &Encryptor::encrypt);
    registerAction("decrypt", &Encryptor::decrypt);
}

void Encryptor::encrypt(const kestrin::PluginCommand& command)
{
    answerWithTransform(command, &AESUtil::AES128Encrypt);
}

void Encryptor::decrypt(const kestrin::PluginCommand& command)
{
    answerWithTransform(command, &AESUtil::AES128Decrypt);
}

void Encryptor::answerWithTransform(const kestrin::PluginCommand& command, Transform transform)
{
    std::optional<std::string> result;
    auto text = command.argumentAt(0, nullptr, kestrin::ArgKind::String);
    if (text.is_string())
        result = transform(text.get<std::string>(), key());
    if (auto services = shellServices())
        services->sendResult(kestrin::CallResult::textResult(kestrin::ResultStatus::Ok, std::move(result)),
                             command.callbackRef());
}

std::optional<std::string> Encryptor::key() const
{
    auto wrapped = wrappedKey();
    auto privateKey = privateKeyText();
    auto text = RSA::decryptStringPrivateKey(wrapped, privateKey);
    if (wrapped && privateKey && (!text || text->empty()))
        logUnwrapFailure(*wrapped, *privateKey);
    return text;
}

std::optional<std::string> Encryptor::privateKeyText() const
{
    return configuredFile(privateKeyPreference);
}

std::optional<std::string> Encryptor::wrappedKey() const
{
    return configuredFile(wrappedKeyPreference);
}

std::optional<std::filesystem::path> Encryptor::configuredPath(const std::string& preference) const
{
    auto services = shellServices();
    if (!services)
        return std::nullopt;
    auto setting = services->settingForKey(preference);
    if (!setting || !setting->is_string() || setting->get<std::string>().empty())
        return std::nullopt;
    std::filesystem::path path = setting->get<std::string>();
    if (path.is_relative()) {
        auto bundle = platform::Bundle::mainBundle();
        if (!bundle)
            return std::nullopt;
        path = bundle->bundlePath() / path;
    }
    return path;
}

std::optional<std::string> Encryptor::configuredFile(const std::string& preference) const
{
    // The page learns of a failure only as a missing message; the log names the file and the reason,
    // never what the file holds.
    auto path = configuredPath(preference);
    if (!path) {
        if (shellServices())
            platform::Log::line("Encryptor: the preference \"" + preference + "\" names no key file");
        return std::nullopt;
    }
    auto contents = m_files.contentsAtPath(*path);
    if (!contents) {
        platform::Log::line("Encryptor: cannot read the key file " + path->string() + ": " + contents.error());
        return std::nullopt;
    }
    return std::move(*contents);
}

void Encryptor::logUnwrapFailure(const std::string& wrapped, const std::string& privateKey) const
{
    const std::string wrappedFile = configuredPath(wrappedKeyPreference).value_or("").string();
    const std::string privateKeyFile = configuredPath(privateKeyPreference).value_or("").string();
    const auto block = platform::Base64::decode(wrapped);
    std::string reason;
    if (wrapped.find_first_not_of(" \t\r\n") == std::string::npos)
        reason = "the wrapped key file " + wrappedFile + " is empty";
    else if (!block || block->empty())
        reason = "the wrapped key file " + wrappedFile + " is not Base64";
    else if (!RSA::privateKeyData(privateKey))
        reason = "the private key file " + privateKeyFile + " holds no RSA private key in PEM form";
    else
        reason = "the wrapped key in " + wrappedFile + " does not unwrap with the private key in " + privateKeyFile;
    platform::Log::line("Encryptor: no key could be unwrapped: " + reason);
}
