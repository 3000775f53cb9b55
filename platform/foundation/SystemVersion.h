#pragma once

#include <string_view>

namespace platform {

// Version texts such as "10.3.1" as the system compares them.
class SystemVersion {
public:
    // Compares numerically part by part ("10.3" > "7.0"); a missing part counts as 0, so "7" equals
    // "7.0". Answers -1, 0 or 1.
    static int compare(std::string_view a, std::string_view b);

    // The leading numeric part read as a floating-point number: "10.3.1" gives 10.3, "9" gives 9,
    // text without a leading number gives 0.
    static double leadingNumber(std::string_view text);
};

}
