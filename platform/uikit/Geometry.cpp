/*
 * Formats geometry as text and intersects rectangles.
 */
#include "platform/uikit/Geometry.h"

#include <algorithm>
#include <cstdio>

namespace platform {

// Prints up to 15 significant digits, so 529.5 stays "529.5" and 320 prints without a decimal
// point.
static std::string number(double value)
{
    if (value == 0)
        value = 0; // no "-0"
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

Rect Rect::intersection(const Rect& other) const
{
    double left = std::max(minX(), other.minX());
    double top = std::max(minY(), other.minY());
    double right = std::min(maxX(), other.maxX());
    double bottom = std::min(maxY(), other.maxY());
    // Rects that only touch give the zero rect: {0, 0, 10, 10} and {10, 0, 5, 5} meet at x = 10,
    // where right equals left.
    if (right <= left || bottom <= top)
        return {};
    return { left, top, right - left, bottom - top };
}

std::string Rect::description() const
{
    return "{" + describe(origin) + ", " + describe(size) + "}";
}

std::string describe(Point point)
{
    return "{" + number(point.x) + ", " + number(point.y) + "}";
}

std::string describe(Size size)
{
    return "{" + number(size.width) + ", " + number(size.height) + "}";
}

}
