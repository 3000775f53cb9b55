// One page call of `encrypt` (key-chain delete, add and look-up, one RSA block, AES of a 1 KiB text)
// against the bare OpenSSL work of the same call: one RSA-1024 private decryption with a key already
// loaded and AES-128-ECB of 1 KiB. Prints both and their ratio; the goal is at most 2.

#include "Plugins/crypto/Encryptor.h"
#include "bench/support/RatioReporter.h"
#include "kestrin/CallResult.h"
#include "kestrin/PluginCommand.h"
#include "kestrin/ShellServices.h"
#include "platform/foundation/Base64.h"
#include "platform/security/Keychain.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

// Built once through setup(). It makes a temporary folder, an RSA-1024 key, and a 16-character AES
// key text wrapped with that key, and writes key.pem and wrapped.txt for the plug-in to read.
struct Setup {
    std::filesystem::path dir;
    EVP_PKEY* key = nullptr;
    std::vector<uint8_t> wrapped;
    std::string keyText;
    std::string plain = std::string(1024, 'p');

    Setup()
    {
        char pattern[] = "/tmp/bench-crypto-XXXXXX";
        dir = mkdtemp(pattern);
        key = EVP_RSA_gen(1024);
        unsigned char random[12];
        RAND_bytes(random, sizeof random);
        // Twelve bytes are a multiple of three, so the Base64 text has no padding and its 16
        // characters fill an AES-128 key exactly.
        keyText = platform::Base64::encode(std::span<const uint8_t>(random, sizeof random)); // 16 characters

        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
        EVP_PKEY_encrypt_init(context);
        EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING);
        size_t length = 0;
        // The first call, with no output buffer, only reports the size needed; the second writes,
        // and the resize keeps the length actually written.
        EVP_PKEY_encrypt(context, nullptr, &length, reinterpret_cast<const unsigned char*>(keyText.data()), keyText.size());
        wrapped.resize(length);
        EVP_PKEY_encrypt(context, wrapped.data(), &length, reinterpret_cast<const unsigned char*>(keyText.data()),
                         keyText.size());
        wrapped.resize(length);
        EVP_PKEY_CTX_free(context);

        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
        char* pem = nullptr;
        long pemLength = BIO_get_mem_data(bio, &pem);
        std::string pemText(pem, static_cast<size_t>(pemLength));
        BIO_free(bio);
        // Trailing newlines are stripped from the PEM text before it is written.
        while (!pemText.empty() && pemText.back() == '\n')
            pemText.pop_back();
        std::ofstream(dir / "key.pem", std::ios::binary) << pemText;
        std::ofstream(dir / "wrapped.txt", std::ios::binary) << platform::Base64::encode(wrapped);
        // The key chain is kept in the temporary folder, so the delete, add and look-up of each
        // encrypt call use a store that is thrown away at exit.
        platform::Keychain::setDatabasePath(dir / "keychain.sqlite");
    }
    ~Setup()
    {
        platform::Keychain::close();
        EVP_PKEY_free(key);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

Setup& setup()
{
    // A function-local static is created on the first benchmark's first use and destroyed at
    // program exit, which closes the key chain and removes the folder.
    static Setup instance;
    return instance;
}

class BenchServices : public kestrin::ShellServices {
public:
    void sendResult(const kestrin::CallResult& result, const std::string&) override
    {
        // Only whether the result carries a message is recorded; the callback reference is
        // ignored.
        ok = result.message().has_value();
    }
    const nlohmann::json& preferences() const override { return prefs; }

    nlohmann::json prefs;
    bool ok = false;
};

void encryptCall(benchmark::State& state)
{
    auto& s = setup();
    auto services = std::make_shared<BenchServices>();
    // These preference keys point the plug-in at the files that Setup wrote.
    services->prefs = { { "encryptorprivatekeyfile", (s.dir / "key.pem").string() },
                        { "encryptorwrappedkeyfile", (s.dir / "wrapped.txt").string() } };
    auto plugin = std::make_shared<Encryptor>();
    plugin->attach(services);
    kestrin::PluginCommand command("Encryptor1", "Encryptor", "encrypt", nlohmann::json::array({ s.plain }));
    for (auto _ : state) {
        plugin->execute("encrypt", command);
        // A call that answers with no message stops this benchmark with an error rather than
        // timing failures.
        if (!services->ok) {
            state.SkipWithError("encrypt answered no message");
            break;
        }
    }
}

void bareOpenSsl(benchmark::State& state)
{
    auto& s = setup();
    // ECB with padding adds a full 16-byte block to input whose length is a multiple of 16, so
    // 1,024 bytes encrypt to 1,040.
    std::vector<uint8_t> out(s.plain.size() + 16);
    // An RSA-1024 block is 128 bytes.
    unsigned char keyText[128]; // OpenSSL wants room for a whole block
    for (auto _ : state) {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(nullptr, s.key, nullptr);
        EVP_PKEY_decrypt_init(context);
        EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING);
        size_t length = sizeof keyText;
        if (EVP_PKEY_decrypt(context, keyText, &length, s.wrapped.data(), s.wrapped.size()) != 1) {
            state.SkipWithError("RSA decryption failed");
            EVP_PKEY_CTX_free(context);
            break;
        }
        EVP_PKEY_CTX_free(context);
        unsigned char aesKey[16] = {};
        // The first 16 decrypted bytes become the AES key; for the 16-character key text, that is
        // the whole text.
        std::copy(keyText, keyText + std::min<size_t>(length, 16), aesKey);

        EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(cipher, EVP_aes_128_ecb(), nullptr, aesKey, nullptr);
        int written = 0, last = 0;
        EVP_EncryptUpdate(cipher, out.data(), &written, reinterpret_cast<const unsigned char*>(s.plain.data()),
                          static_cast<int>(s.plain.size()));
        EVP_EncryptFinal_ex(cipher, out.data() + written, &last);
        EVP_CIPHER_CTX_free(cipher);
        // Keeps the compiler from dropping the encryption, whose output is otherwise unused.
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(encryptCall)->Unit(benchmark::kMicrosecond);
BENCHMARK(bareOpenSsl)->Unit(benchmark::kMicrosecond);

}

int main(int argc, char** argv)
{
    return benchsupport::RatioReporter::runAndPrintRatio(argc, argv, "encryptCall", "bareOpenSsl", "encrypt", 2);
}
