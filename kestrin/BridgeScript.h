#pragma once

#include "kestrin/CallResult.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin {

// The page side of the bridge and the scripts the shell evaluates to answer it. The page-side script
// is injected at document start; it defines `kestrin.exec`, `kestrin.call` and
// `kestrin.fireDocumentEvent`, queues the page's calls and posts them to the message handler named
// `messageHandlerName` as one JSON batch per turn. Bytes travel inside JSON as an object with the
// single member `bytesKey` holding Base64; both sides turn it back into bytes (ArrayBuffer on the
// page, binary JSON here).
class BridgeScript {
public:
    static constexpr const char* messageHandlerName = "kestrin";
    static const std::string& bytesKey();

    // Who gets the page API: pages under `contentFolder` (a file-system path ending in "/") and of
    // `origins`; their messages start with `token`.
    struct PageAccess {
        std::string token;
        std::string contentFolder;
        std::vector<std::string> origins;
    };
    static std::string source(const PageAccess& access);
    // Whether a page message starts with the token (compared in constant time).
    static bool hasToken(std::string_view message, std::string_view token);

    // Letters, digits, ".", "_" and "-" only, 1 to 100 characters.
    static bool isValidCallbackId(std::string_view callbackId);
    // The script that hands `result` to the page's callback; absent when the identifier is refused.
    // `stamp` is the answer's place in the order of everything the shell sends the page (see
    // `CallQueue::nextStamp`); without one the page takes the answer at once.
    static std::optional<std::string> resultScript(const CallResult& result, const std::string& callbackId,
        std::optional<uint64_t> stamp = std::nullopt);
    // The answer as one entry of a batch reply: [callbackId, status, message, keep, hasBytes, stamp];
    // absent when the identifier is refused.
    static std::optional<std::string> resultEntry(const CallResult& result, const std::string& callbackId, uint64_t stamp);
    // The script that dispatches a CustomEvent named `name` with `detail` on the document; `stamp` as
    // for answers.
    static std::string eventScript(const std::string& name, const nlohmann::json& detail, std::optional<uint64_t> stamp = std::nullopt);

    // A JSON value as a JavaScript expression with bytes encoded; `hasBytes` tells whether any were.
    static std::string toScriptLiteral(const nlohmann::json& value, bool& hasBytes);
    // Turns the page's byte objects back into binary JSON, in place.
    static void decodeBytes(nlohmann::json& value);
};

}
