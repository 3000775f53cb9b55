#include "Plugins/crypto/RSA.h"
#include "CryptoFixtures.h"
#include "platform/security/SecItem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>

using namespace cryptotest;
using platform::Keychain;
using Data = RSA::Data;

namespace {

platform::SecDictionary tagQuery(std::string_view tag)
{
    using namespace platform;
    return {
        { std::string(kSecClass), std::string(kSecClassKey) },
        { std::string(kSecAttrKeyType), std::string(kSecAttrKeyTypeRSA) },
        { std::string(kSecAttrApplicationTag), bytes(tag) },
    };
}

// The value stored under the private-key tag, or empty when there is none.
Data storedPrivateKey()
{
    auto query = tagQuery(RSA::privateKeyTag);
    query[std::string(platform::kSecReturnData)] = true;
    platform::SecItemResult result;
    if (platform::SecItemCopyMatching(query, &result) != platform::errSecSuccess || !result.data)
        return {};
    return *result.data;
}

Data pkcs1OfFixture()
{
    auto der = derOf(privatePem());
    return Data(der.begin() + 26, der.end());
}

Data base64(const char* text) { return *platform::Base64::decode(text); }

// Raw blocks: `openssl pkeyutl -encrypt -pubin -pkeyopt rsa_padding_mode:none` of a 128-byte number
// whose significant bytes are given.
const char* rawAbc = // 02 11 22 33 44 55 66 77 88 00 61 62 63
    "HAfHv+ggxDwWaDNPYrfBb7OYVdZZNh1JebLYibhyHepWFN3GL7taM9Mg8jYurkcAtUrljTfsCTDnA+PGJ6pk02qPNzf6jIhAAwsXNJktl07fXqdx"
    "TT9KhSzuLiqrjI/2qaF3lOjUz76WIL/bKbQ5BllabgdomChPjYvC4hfBAHY=";
const char* rawAbZeroC = // 02 11 22 33 44 55 66 77 88 00 61 62 00 63
    "a2u5wWvjmRi+Nc/Q7A0cmjnu3ScizCrTzjWzZF2jr/4YyKD8AWg3DJ7z8lTZZPJbcgtFeo2O0rlrQEv0DDSPNH1pOU9QqEmLuJtEhPnEu0uWAFsK"
    "/182nvWZN2+MkbXne2y9Ptdj17mvI9kZww/JQFSlrRQS2tX8CfWBOQojp6k=";
const char* rawNoZero = // 41 42 43
    "JAo/CcBxuUTIegtOUmfhhTm+jtqmVUpVGW3TpqUs1rEN6olgjyK3JSlr4BpQUOdtZoIyA4edcCki4NKkyskJC5zlyxENvF4ljH8jjYFl+Hp2Ae8T"
    "2etwYAohtB94VSOmeyA2u/mPWbNLjtHXBp8PtIDeZt8SGmRYQH6/kTs0ykc=";
const char* rawLastZero = // 41 42 00
    "YaSG08TYgO7jCrAAAPvt0BkoyHbMS8w7fKiAQtVp0QkQkFZygDkwTVbI5Q4kXqpT9+7XdpVfdeCmQqwglC4D7HGylKBLPh/g6uUJM2pAKeUKMp6U"
    "5Teix/DyAoREb7RcreCl7po/g6/tJkwRWE4QOZhYNZW/H324Hz/tmrrICZw=";
const char* rawNotUtf8 = // 02 11 22 33 44 55 66 77 88 00 FF FE
    "CGveWk0m0srW00nNiFQTl+KP9mZT4yZJa6ojA7XsH2GXIKrOkNzV6cUoN7uCT0o8glI+WFpF8nMQTTG2JNjCu6G546v+Ma1vQgrNQd0/dQ2tKYOx"
    "bZJxzw9c0Jbv6HKK4b2MXjLt7knzVzK0YLPLChhi3C9mghgJvtNARktdliY=";

Data join(std::initializer_list<Data> parts)
{
    Data all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

class RSATest : public KeychainFixture { };

}

TEST(RSAStrip, PrivateKeyHeaderReadsTheOctetStringAtOffset22)
{
    auto header = [](std::initializer_list<uint8_t> from22) {
        Data d(22, 0x30);
        d.insert(d.end(), from22);
        return d;
    };
    struct Case {
        const char* name;
        std::optional<Data> input;
        std::optional<Data> expected;
    };
    const Case cases[] = {
        { "absent", std::nullopt, std::nullopt },
        { "empty", Data {}, std::nullopt },
        { "23 bytes", Data(23, 0x04), std::nullopt },
        { "no OCTET STRING tag", header({ 0x05, 0x01, 0xAA }), std::nullopt },
        { "short form", header({ 0x04, 0x02, 0xAA, 0xBB, 0xCC }), Data { 0xAA, 0xBB } },
        { "short form past the end", header({ 0x04, 0x03, 0xAA, 0xBB }), std::nullopt },
        { "long form", header({ 0x04, 0x81, 0x02, 0xAA, 0xBB }), Data { 0xAA, 0xBB } },
        { "long form, length bytes past the end", header({ 0x04, 0x83, 0x00, 0x00 }), std::nullopt },
        { "long form without length bytes", header({ 0x04, 0x80, 0xAA }), Data {} },
        { "only the last four length bytes count", header({ 0x04, 0x85, 0xFF, 0x00, 0x00, 0x00, 0x01, 0xAA }), Data { 0xAA } },
        { "zero length", header({ 0x04, 0x00 }), Data {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(RSA::stripPrivateKeyHeader(c.input), c.expected) << c.name;
}

TEST(RSAStrip, PublicKeyHeaderChecksTheSubjectPublicKeyInfo)
{
    auto spki = derOf(publicPem());
    ASSERT_EQ(spki.size(), 162u);
    Data pkcs1(spki.begin() + 22, spki.end());
    EXPECT_EQ(RSA::stripPublicKeyHeader(spki), pkcs1);

    auto changed = [&](size_t at, uint8_t value) {
        Data d = spki;
        d[at] = value;
        return d;
    };
    // 30 81 9F | 30 0D 06 09 2A 86 48 86 F7 0D 01 01 01 05 00 | 03 81 8D | 00 | RSAPublicKey
    const std::pair<const char*, std::optional<Data>> refused[] = {
        { "absent", std::nullopt },
        { "empty", Data {} },
        { "not a SEQUENCE", changed(0, 0x31) },
        { "other algorithm", changed(13, 0x02) },
        { "not a BIT STRING", changed(18, 0x04) },
        { "unused bits", changed(21, 0x01) },
        { "cut inside the identifier", Data(spki.begin(), spki.begin() + 10) },
        { "cut before the unused-bits byte", Data(spki.begin(), spki.begin() + 21) },
    };
    for (const auto& [name, input] : refused)
        EXPECT_FALSE(RSA::stripPublicKeyHeader(input)) << name;
    // Short-form lengths and a BIT STRING that holds only its leading byte.
    Data tiny { 0x30, 0x14, 0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00, 0x03, 0x01, 0x00 };
    EXPECT_EQ(RSA::stripPublicKeyHeader(tiny), Data {});
}

TEST_F(RSATest, PemTextsImportTheSamePkcs1KeyWhateverTheirLayout)
{
    const std::string pem = privatePem();
    ASSERT_EQ(pem.size(), 915u);
    const size_t bodyStart = pem.find('\n') + 1;
    const size_t bodyEnd = pem.rfind('\n');
    const std::string body = pem.substr(bodyStart, bodyEnd - bodyStart);
    std::string oneLine = pem;
    std::erase(oneLine, '\n');
    std::string spaced;
    for (char c : body)
        spaced += c == '\n' ? std::string("\r\n\t ") : std::string(1, c) + (c == 'A' ? " " : "");

    const std::pair<const char*, std::string> layouts[] = {
        { "as configured", pem },
        { "without line feeds", oneLine },
        { "blanks, tabs and carriage returns in the body", pem.substr(0, bodyStart) + spaced + pem.substr(bodyEnd) },
        { "body without boundary lines", body },
        { "text around the boundaries", "garbage+/\n" + pem + "\ntrailing words" },
        // The RSA pair is cut out too, and its body still goes through the PKCS#8 strip.
        { "PKCS#8 body between RSA boundaries",
          "-----BEGIN RSA PRIVATE KEY-----\n" + body + "\n-----END RSA PRIVATE KEY-----" },
    };
    for (const auto& [name, text] : layouts) {
        platform::SecItemDelete(tagQuery(RSA::privateKeyTag));
        auto key = RSA::addPrivateKey(text);
        ASSERT_TRUE(key) << name;
        EXPECT_EQ(platform::SecKeyGetBlockSize(key), 128u) << name;
        // The key chain holds the PKCS#1 key that starts 26 bytes into the DER.
        EXPECT_EQ(storedPrivateKey(), pkcs1OfFixture()) << name;
    }
}

TEST_F(RSATest, PemTextsThatDoNotReachThePkcs8StripGiveNoKeyAndLeaveTheKeyChainAlone)
{
    const std::string pem = privatePem();
    const std::string endBoundary = "-----END PRIVATE KEY-----";
    const size_t endAt = pem.find(endBoundary);
    const std::pair<const char*, std::string> texts[] = {
        // Not cut: the letters of the begin boundary are decoded with the body.
        { "begin boundary without end", pem.substr(0, endAt) },
        { "end boundary before the begin boundary", endBoundary + "\n" + pem.substr(0, endAt) },
        // Cut between its own boundaries, but its byte 22 is no OCTET STRING tag.
        { "PKCS#1 PEM", pkcs1Pem() },
        { "empty", "" },
    };
    for (const auto& [name, text] : texts) {
        EXPECT_FALSE(RSA::addPrivateKey(text)) << name;
        EXPECT_EQ(Keychain::countMatching(tagQuery(RSA::privateKeyTag)), 0u) << name;
    }
}

TEST_F(RSATest, ImportingTwiceLeavesOneItemAndTwoUsableReferences)
{
    auto first = RSA::addPrivateKey(privatePem());
    auto second = RSA::addPrivateKey(privatePem());
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(Keychain::countMatching(tagQuery(RSA::privateKeyTag)), 1u);
    EXPECT_EQ(RSA::decryptDataWithKeyRef(base64(rawAbc), first), bytes("abc"));
    EXPECT_EQ(RSA::decryptDataWithKeyRef(base64(rawAbc), second), bytes("abc"));
}

TEST_F(RSATest, ImportWritesTheKeyItemWithItsAttributesOnly)
{
    ASSERT_TRUE(RSA::addPrivateKey(privatePem()));
    auto query = tagQuery(RSA::privateKeyTag);
    query[std::string(platform::kSecReturnAttributes)] = true;
    platform::SecItemResult found;
    ASSERT_EQ(platform::SecItemCopyMatching(query, &found), platform::errSecSuccess);
    ASSERT_TRUE(found.attributes);
    const platform::SecDictionary expected {
        { std::string(platform::kSecClass), std::string(platform::kSecClassKey) },
        { std::string(platform::kSecAttrKeyType), std::string(platform::kSecAttrKeyTypeRSA) },
        { std::string(platform::kSecAttrApplicationTag), bytes("RSAUtil_PrivKey") }, // 15 bytes, no terminator
        { std::string(platform::kSecAttrKeyClass), std::string(platform::kSecAttrKeyClassPrivate) },
    };
    EXPECT_EQ(*found.attributes, expected);
}

TEST_F(RSATest, EmptyKeyContentReachesTheKeyChainButGivesNoReference)
{
    // A PrivateKeyInfo whose privateKey OCTET STRING has the long-form length 0x80: empty content.
    Data der(22, 0x30);
    der.insert(der.end(), { 0x04, 0x80, 0x00, 0x00 });
    const std::string pem = "-----BEGIN PRIVATE KEY-----\n" + platform::Base64::encode(der) + "\n-----END PRIVATE KEY-----";
    EXPECT_FALSE(RSA::addPrivateKey(pem));
    // The look-up failed; the added item stays, holding the empty key bytes.
    EXPECT_EQ(Keychain::countMatching(tagQuery(RSA::privateKeyTag)), 1u);
    auto query = tagQuery(RSA::privateKeyTag);
    query[std::string(platform::kSecReturnData)] = true;
    platform::SecItemResult stored;
    ASSERT_EQ(platform::SecItemCopyMatching(query, &stored), platform::errSecSuccess);
    EXPECT_EQ(stored.data, Data {});
}

TEST_F(RSATest, KeyChainThatRefusesTheAddGivesNoKey)
{
    Keychain::setDatabasePath(m_dir.path()); // a folder: the database cannot be opened
    EXPECT_FALSE(RSA::addPrivateKey(privatePem()));
    EXPECT_FALSE(RSA::decryptStringPrivateKey(wrappedKey16, privatePem()));
}

TEST_F(RSATest, BlockDecryptionKeepsTheTextBetweenTheFirstTwoZeroBytes)
{
    struct Case {
        const char* name;
        Data input;
        std::optional<Data> expected;
    };
    const Case cases[] = {
        { "padding then message", base64(rawAbc), bytes("abc") },
        { "a second zero byte ends the message", base64(rawAbZeroC), bytes("ab") },
        { "no zero byte: all of it", base64(rawNoZero), bytes("ABC") },
        { "the only zero byte is the last", base64(rawLastZero), Data {} },
        { "two blocks in order", join({ base64(rawAbc), base64(rawNoZero) }), bytes("abcABC") },
        // The last chunk, one byte, goes to the key unchanged: the number 1 decrypts to 1.
        { "one byte past whole blocks", join({ base64(rawAbc), Data { 0x01 } }), join({ bytes("abc"), Data { 0x01 } }) },
        { "a failing chunk spoils the whole result", join({ base64(rawAbc), Data(128, 0xFF) }), std::nullopt },
        { "empty input", Data {}, Data {} },
    };
    for (const auto& c : cases) {
        auto key = RSA::addPrivateKey(privatePem());
        ASSERT_TRUE(key) << c.name;
        std::weak_ptr<platform::SecKey> watch = key;
        EXPECT_EQ(RSA::decryptDataWithKeyRef(c.input, std::move(key)), c.expected) << c.name;
        EXPECT_TRUE(watch.expired()) << c.name << ": the key reference was not released";
    }
}

TEST_F(RSATest, DecryptStringUnwrapsTextAndRefusesWhatIsNotBase64OrUtf8)
{
    EXPECT_EQ(RSA::decryptStringPrivateKey(wrappedKey16, privatePem()), "0123456789abcdef");
    std::string broken = wrappedKey16;
    broken.insert(40, "\n \t-");
    EXPECT_EQ(RSA::decryptStringPrivateKey(broken, privatePem()), "0123456789abcdef") << "skipped characters";
    EXPECT_FALSE(RSA::decryptStringPrivateKey(rawNotUtf8, privatePem()));
    EXPECT_FALSE(RSA::decryptStringPrivateKey(wrappedKey16, std::nullopt));
    EXPECT_FALSE(RSA::decryptStringPrivateKey(std::nullopt, privatePem()));
}

TEST_F(RSATest, UndecodableTextNeverTouchesTheKeyChainButTheEmptyTextDoes)
{
    EXPECT_FALSE(RSA::decryptStringPrivateKey("QUJD=QUJD", privatePem()));
    EXPECT_FALSE(RSA::decryptStringPrivateKey("A", privatePem()));
    EXPECT_EQ(Keychain::countMatching(tagQuery(RSA::privateKeyTag)), 0u);

    EXPECT_EQ(RSA::decryptStringPrivateKey("", privatePem()), "");
    EXPECT_EQ(Keychain::countMatching(tagQuery(RSA::privateKeyTag)), 1u);
}

TEST_F(RSATest, PublicKeyEncryptionRoundTripsThroughThePrivateKeyInChunks)
{
    // 117 bytes fit one PKCS#1 block of a 1024-bit key; 200 need two.
    const std::string message = std::string(150, 'x') + "Grüße, 世界";
    auto encrypted = RSA::encryptStringPublicKey(message, publicPem());
    ASSERT_TRUE(encrypted);
    EXPECT_EQ(platform::Base64::decode(*encrypted)->size(), 256u);
    EXPECT_EQ(RSA::decryptStringPrivateKey(*encrypted, privatePem()), message);

    auto viaPrivate = RSA::encryptStringPrivateKey("short", privatePem());
    ASSERT_TRUE(viaPrivate);
    EXPECT_EQ(RSA::decryptStringPrivateKey(*viaPrivate, privatePem()), "short");

    EXPECT_EQ(RSA::encryptDataPublicKey(Data {}, publicPem()), Data {});
    EXPECT_FALSE(RSA::encryptStringPublicKey("x", privatePem())) << "no public boundary pair";
    EXPECT_FALSE(RSA::encryptStringPublicKey(std::nullopt, publicPem()));

    auto publicItem = tagQuery(RSA::publicKeyTag);
    publicItem[std::string(platform::kSecAttrKeyClass)] = std::string(platform::kSecAttrKeyClassPublic);
    EXPECT_EQ(Keychain::countMatching(publicItem), 1u);
}

TEST_F(RSATest, PublicKeyDecryptionInvertsTheRawPrivateOperation)
{
    // s = m^d mod n for m = 02 11 .. 88 00 61 62 63, made with the private key's raw operation.
    const Data m { 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x00, 0x61, 0x62, 0x63 };
    auto privateKey = RSA::addPrivateKey(privatePem());
    ASSERT_TRUE(privateKey);
    Data s(128);
    size_t length = s.size();
    ASSERT_EQ(platform::SecKeyDecrypt(privateKey, platform::kSecPaddingNone, m.data(), m.size(), s.data(), &length),
              platform::errSecSuccess);
    s.resize(length);

    // The public operation gives m back, and the zero-byte rule its message.
    EXPECT_EQ(RSA::decryptDataPublicKey(s, publicPem()), bytes("abc"));
    EXPECT_EQ(RSA::decryptStringPublicKey(platform::Base64::encode(s), publicPem()), "abc");
    EXPECT_FALSE(RSA::decryptDataPublicKey(s, std::nullopt));
}

TEST_F(RSATest, SampleKeyScriptMakesAPairThatUnwrapsToA16CharacterKeyText)
{
    const auto script = std::filesystem::path(HYBRID_SOURCE_DIR) / "Plugins/crypto/make-sample-keys";
    const auto out = m_dir / "bundle";
    const std::string command = "'" + script.string() + "' '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);

    const std::string pem = [&] {
        std::ifstream file(out / "encryptor-private-key.pem", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }();
    const std::string wrapped = [&] {
        std::ifstream file(out / "encryptor-wrapped-key.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }();
    EXPECT_EQ(pem.size(), 915u);
    EXPECT_TRUE(pem.starts_with("-----BEGIN PRIVATE KEY-----\n"));
    EXPECT_TRUE(pem.ends_with("\n-----END PRIVATE KEY-----"));
    EXPECT_EQ(wrapped.size(), 172u);
    EXPECT_EQ(wrapped.find_first_of("\r\n"), std::string::npos);
    for (auto name : { "encryptor-private-key.pem", "encryptor-wrapped-key.txt" })
        EXPECT_EQ(std::filesystem::status(out / name).permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << name;

    auto keyText = RSA::decryptStringPrivateKey(wrapped, pem);
    ASSERT_TRUE(keyText);
    EXPECT_EQ(keyText->size(), 16u);

    // A second run keeps the pair; --force replaces it.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(RSA::decryptStringPrivateKey(wrapped, pem), keyText);
    const std::string force = "'" + script.string() + "' --force '" + out.string() + "'";
    ASSERT_EQ(std::system(force.c_str()), 0);
    std::ifstream again(out / "encryptor-private-key.pem", std::ios::binary);
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(again), {}), pem);
}
