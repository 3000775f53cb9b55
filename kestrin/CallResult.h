#pragma once

#include "kestrin/ResultStatus.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kestrin {

// The answer to one page call: a status, an optional message (text, number, boolean, array, object
// or bytes) and the hold-callback flag, off when made. With the flag on, the page keeps its callback
// for further answers to the same call. Bytes are held as binary JSON and reach the page as an
// ArrayBuffer; an absent message reaches it as null.
class CallResult {
public:
    static CallResult statusResult(ResultStatus status);
    static CallResult textResult(ResultStatus status, std::string text);
    static CallResult textResult(ResultStatus status, std::optional<std::string> text);
    static CallResult listResult(ResultStatus status, nlohmann::json array);
    static CallResult mapResult(ResultStatus status, nlohmann::json object);
    static CallResult boolResult(ResultStatus status, bool value);
    static CallResult dataResult(ResultStatus status, std::vector<uint8_t> bytes);
    static CallResult numberResult(ResultStatus status, double value);
    static CallResult numberResult(ResultStatus status, int value);
    static CallResult numberResult(ResultStatus status, int64_t value);
    // Any JSON value as the message (null gives no message).
    static CallResult jsonResult(ResultStatus status, nlohmann::json message);

    ResultStatus status() const { return m_status; }
    const std::optional<nlohmann::json>& message() const { return m_message; }
    // The message as the page receives it: null when absent.
    nlohmann::json messageOrNull() const { return m_message.value_or(nullptr); }

    bool holdCallback() const { return m_holdCallback; }
    void setHoldCallback(bool hold) { m_holdCallback = hold; }

private:
    CallResult(ResultStatus status, std::optional<nlohmann::json> message);

    ResultStatus m_status;
    std::optional<nlohmann::json> m_message;
    bool m_holdCallback { false };
};

}
