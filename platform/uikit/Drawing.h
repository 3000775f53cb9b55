#pragma once

#include "platform/uikit/Color.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Geometry.h"
#include "platform/uikit/Image.h"

#include <cairo.h>
#include <string>

namespace platform::drawing {

// Small Cairo and Pango helpers shared by the views' `draw` methods.
void setColor(cairo_t* cr, Color color);
void fillRect(cairo_t* cr, const Rect& rect, Color color);

struct TextStyle {
    Font font;
    Color color;
    int alignment { 0 };     // 0 left, 1 centre, 2 right
    int lines { 1 };         // 0: unlimited
    bool ellipsizeEnd { true };
};

// Draws `text` in `rect`, centred vertically.
void drawText(cairo_t* cr, const std::string& text, const Rect& rect, const TextStyle& style);
Size measureText(const std::string& text, const Font& font, double maxWidth, int lines);

// Draws `image` into `rect`, stretched (nearest-neighbour when `smooth` is false).
void drawImage(cairo_t* cr, const Image& image, const Rect& rect, bool smooth = true);

}
