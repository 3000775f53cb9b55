#pragma once

#include "kestrin/ShellPlugin.h"
#include "platform/foundation/FileReader.h"

#include <filesystem>
#include <optional>
#include <string>

// The encryption plug-in: the page encrypts a text to Base64 and decrypts it again with AES-128 (ECB,
// PKCS#7) under a key text that every call unwraps anew with the deployment's RSA private key. The
// two configured values are secrets of the deployment: the preferences "EncryptorPrivateKeyFile"
// (PEM) and "EncryptorWrappedKeyFile" (Base64) name files, relative to the application package's
// folder unless absolute, read on every call (through descriptors kept open). Every answer has status
// Ok; a failure has no message, and the log names the key file at fault and why, never its contents.
class Encryptor : public kestrin::ShellPlugin {
public:
    Encryptor();

    void encrypt(const kestrin::PluginCommand& command);
    void decrypt(const kestrin::PluginCommand& command);

    // The unwrapped key text, or absent. Nothing is cached: each call imports the private key into
    // the key chain and decrypts the wrapped key.
    std::optional<std::string> key() const;

protected:
    // The configured texts, read unchanged; absent when unset or unreadable.
    virtual std::optional<std::string> privateKeyText() const;
    virtual std::optional<std::string> wrappedKey() const;

private:
    using Transform = std::optional<std::string> (*)(const std::string& text, const std::optional<std::string>& key);
    // Answers with `transform` of the first argument under key(); no message when either fails.
    void answerWithTransform(const kestrin::PluginCommand& command, Transform transform);
    // The file a preference names; absent when it names none.
    std::optional<std::filesystem::path> configuredPath(const std::string& preference) const;
    // The file's contents; a file that cannot be read is logged with the reason.
    std::optional<std::string> configuredFile(const std::string& preference) const;
    // Logs which file keeps the key from being unwrapped, and why.
    void logUnwrapFailure(const std::string& wrapped, const std::string& privateKey) const;

    mutable platform::FileReader m_files;
};
