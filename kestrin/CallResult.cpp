/*
 * Every CallResult goes through one private constructor, which turns a JSON null message into no
 * message. Each factory wraps its value as the message. listResult and mapResult first force the
 * value into the shape their names promise, and the optional-text overload falls back to a bare
 * status.
 */
#include "kestrin/CallResult.h"

namespace kestrin {

CallResult::CallResult(ResultStatus status, std::optional<nlohmann::json> message)
    : m_status(status)
    , m_message(std::move(message))
{
    // Because null counts as no message, jsonResult(status, nullptr) and statusResult(status) give
    // equal results.
    if (m_message && m_message->is_null())
        m_message.reset();
}

CallResult CallResult::statusResult(ResultStatus status)
{
    return CallResult(status, std::nullopt);
}

CallResult CallResult::textResult(ResultStatus status, std::string text)
{
    return CallResult(status, nlohmann::json(std::move(text)));
}

CallResult CallResult::textResult(ResultStatus status, std::optional<std::string> text)
{
    if (!text)
        return statusResult(status);
    return textResult(status, std::move(*text));
}

CallResult CallResult::listResult(ResultStatus status, nlohmann::json array)
{
    // A single value that is not an array becomes a one-element list, so 5 gives [5]. Null passes
    // through, and the constructor then drops it.
    if (!array.is_array() && !array.is_null())
        array = nlohmann::json::array({ std::move(array) });
    return CallResult(status, std::move(array));
}

CallResult CallResult::mapResult(ResultStatus status, nlohmann::json object)
{
    // Anything but an object, including null or an array, gives a bare status with no message
    // rather than an error.
    if (!object.is_object())
        return statusResult(status);
    return CallResult(status, std::move(object));
}

CallResult CallResult::boolResult(ResultStatus status, bool value)
{
    return CallResult(status, nlohmann::json(value));
}

CallResult CallResult::dataResult(ResultStatus status, std::vector<uint8_t> bytes)
{
    return CallResult(status, nlohmann::json::binary(std::move(bytes)));
}

CallResult CallResult::numberResult(ResultStatus status, double value)
{
    return CallResult(status, nlohmann::json(value));
}

CallResult CallResult::numberResult(ResultStatus status, int value)
{
    return CallResult(status, nlohmann::json(value));
}

CallResult CallResult::numberResult(ResultStatus status, int64_t value)
{
    return CallResult(status, nlohmann::json(value));
}

CallResult CallResult::jsonResult(ResultStatus status, nlohmann::json message)
{
    return CallResult(status, std::move(message));
}

}
