#include "platform/foundation/JsonText.h"

#include <algorithm>
#include <string>

namespace platform {

Result<nlohmann::json> JsonText::parse(std::string_view text, std::string_view what, int maximumNesting)
{
    using R = Result<nlohmann::json>;
    // The parser takes a NUL byte for the end of the text and would drop whatever follows it.
    if (text.find('\0') != std::string_view::npos)
        return R::failure(std::string(what) + " is not JSON: it holds a NUL byte");
    int deepest = 0;
    auto value = nlohmann::json::parse(text, [&deepest](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        deepest = std::max(deepest, depth);
        return true;
    }, false);
    if (value.is_discarded())
        return R::failure(std::string(what) + " is not JSON");
    // The parser counts the outermost value as depth 0.
    if (deepest + 1 > maximumNesting)
        return R::failure(std::string(what) + " is nested more than " + std::to_string(maximumNesting) + " levels deep");
    return value;
}

}
