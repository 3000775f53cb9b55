#pragma once

#include "platform/foundation/Result.h"

#include <nlohmann/json.hpp>
#include <string_view>

namespace platform {

// JSON text from outside the process (files handed over by the device, payloads). Parsing is
// iterative, but writing a value out again recurses once per level, so text nested deeper than a
// bound is refused here rather than exhausting the stack later.
class JsonText {
public:
    static constexpr int DefaultMaximumNesting = 2048;

    // The value, or one line saying why the text is not accepted ("what" names it in that line).
    static Result<nlohmann::json> parse(std::string_view text, std::string_view what = "the text",
        int maximumNesting = DefaultMaximumNesting);
};

}
