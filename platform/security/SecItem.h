#pragma once

#include "platform/security/OSStatus.h"
#include "platform/security/SecAccessControl.h"
#include "platform/security/SecKey.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

// One value of an item dictionary: a flag, a number, a text, bytes or an access-control object.
using SecValue = std::variant<bool, int64_t, std::string, std::vector<uint8_t>, SecAccessControlRef>;

// An item dictionary: the attributes of a key-chain item, or a query with its return and use keys.
using SecDictionary = std::map<std::string, SecValue, std::less<>>;

// Keys of item dictionaries.
inline constexpr std::string_view kSecClass = "class";
inline constexpr std::string_view kSecAttrKeyType = "key-type";
inline constexpr std::string_view kSecAttrKeyClass = "key-class";
inline constexpr std::string_view kSecAttrApplicationTag = "application-tag";
inline constexpr std::string_view kSecAttrApplicationLabel = "application-label";
inline constexpr std::string_view kSecAttrAccount = "account";
inline constexpr std::string_view kSecAttrService = "service";
inline constexpr std::string_view kSecAttrLabel = "label";
inline constexpr std::string_view kSecAttrAccessible = "accessible";
inline constexpr std::string_view kSecAttrAccessControl = "access-control";
inline constexpr std::string_view kSecValueData = "value-data";
inline constexpr std::string_view kSecReturnData = "return-data";
inline constexpr std::string_view kSecReturnRef = "return-ref";
inline constexpr std::string_view kSecReturnPersistentRef = "return-persistent-ref";
inline constexpr std::string_view kSecReturnAttributes = "return-attributes";
inline constexpr std::string_view kSecUseOperationPrompt = "use-operation-prompt";
inline constexpr std::string_view kSecUseNoAuthenticationUI = "use-no-authentication-ui";

// Values of kSecClass, kSecAttrKeyType and kSecAttrKeyClass.
inline constexpr std::string_view kSecClassKey = "key";
inline constexpr std::string_view kSecClassGenericPassword = "generic-password";
inline constexpr std::string_view kSecAttrKeyTypeRSA = "rsa";
inline constexpr std::string_view kSecAttrKeyClassPrivate = "private";
inline constexpr std::string_view kSecAttrKeyClassPublic = "public";

// What an add or a look-up hands back, as its return keys asked.
struct SecItemResult {
    SecKeyRef key;                                     // kSecReturnRef, for key items
    std::optional<std::vector<uint8_t>> data;          // kSecReturnData
    std::optional<std::vector<uint8_t>> persistentRef; // kSecReturnPersistentRef
    std::optional<SecDictionary> attributes;           // kSecReturnAttributes
};

// The key chain of the process (see Keychain). Each call is one transaction of the database.
// errSecDuplicateItem when an item with the same identity stands already; errSecItemNotFound when no
// item matches; errSecNotAvailable when the database cannot be opened or is damaged; errSecParam for
// a dictionary without a known class.
OSStatus SecItemAdd(const SecDictionary& attributes, SecItemResult* result);
OSStatus SecItemCopyMatching(const SecDictionary& query, SecItemResult* result);
OSStatus SecItemDelete(const SecDictionary& query);

}
