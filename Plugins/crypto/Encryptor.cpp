#include "Plugins/crypto/Encryptor.h"

#include "Plugins/crypto/AESUtil.h"
#include "Plugins/crypto/RSA.h"
#include "kestrin/CallResult.h"
#include "kestrin/ShellServices.h"
#include "platform/foundation/Bundle.h"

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
    return RSA::decryptStringPrivateKey(wrappedKey(), privateKeyText());
}

std::optional<std::string> Encryptor::privateKeyText() const
{
    return configuredFile(privateKeyPreference);
}

std::optional<std::string> Encryptor::wrappedKey() const
{
    return configuredFile(wrappedKeyPreference);
}

std::optional<std::string> Encryptor::configuredFile(const std::string& preference) const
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
    return m_files.contentsAtPath(path);
}
