#pragma once

#include <string>

namespace platform {

// A font description: the system font at a size in points, regular or bold.
struct Font {
    std::string family { "Sans" };
    double pointSize { 17 };
    bool bold { false };

    static Font systemFontOfSize(double size) { return { "Sans", size, false }; }
    static Font boldSystemFontOfSize(double size) { return { "Sans", size, true }; }
    // The standard size of a label's text.
    static double labelFontSize() { return 17; }

    bool operator==(const Font&) const = default;
};

}
