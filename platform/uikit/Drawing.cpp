/*
 * Wraps Cairo and Pango: fillRect and drawImage paint into the given context, while drawText and
 * measureText share one layout builder, so text is measured with the same wrapping and line limits
 * it is drawn with.
 */
#include "platform/uikit/Drawing.h"

#include <pango/pangocairo.h>

namespace platform::drawing {

void setColor(cairo_t* cr, Color color)
{
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
}

void fillRect(cairo_t* cr, const Rect& rect, Color color)
{
    if (color.isClear())
        return;
    setColor(cr, color);
    cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_fill(cr);
}

static PangoLayout* makeLayout(cairo_t* cr, const std::string& text, const Font& font, double width, int lines, bool ellipsize)
{
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, font.family.c_str());
    // An absolute size is in device units scaled by PANGO_SCALE, so a 17 point font is set at 17
    // units of the simulated screen with no resolution conversion.
    pango_font_description_set_absolute_size(description, font.pointSize * PANGO_SCALE);
    pango_font_description_set_weight(description, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout, description);
    // The layout keeps its own copy of the description, so it can be freed at once.
    pango_font_description_free(description);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    // Without a positive width the layout gets no width, so it neither wraps nor ellipsizes.
    if (width > 0)
        pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    if (lines == 1) {
        // One line: newlines are shown rather than starting a new paragraph, and overflow is cut
        // with an ellipsis only when asked.
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        pango_layout_set_ellipsize(layout, ellipsize ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
    } else {
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        if (lines > 1) {
            // Pango reads a negative height as a line count, so 3 allows at most three lines per
            // paragraph before the end is ellipsized; 0 lines wraps with no limit.
            pango_layout_set_height(layout, -lines);
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        }
    }
    return layout;
}

void drawText(cairo_t* cr, const std::string& text, const Rect& rect, const TextStyle& style)
{
    if (text.empty() || style.color.isClear())
        return;
    PangoLayout* layout = makeLayout(cr, text, style.font, rect.width(), style.lines, style.ellipsizeEnd);
    pango_layout_set_alignment(layout, style.alignment == 1 ? PANGO_ALIGN_CENTER : style.alignment == 2 ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT);
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    cairo_save(cr);
    setColor(cr, style.color);
    // Vertical centring: a 20 pixel tall layout in a 44 point rect starts 12 below its top.
    cairo_move_to(cr, rect.x(), rect.y() + (rect.height() - height) / 2);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}

Size measureText(const std::string& text, const Font& font, double maxWidth, int lines)
{
    // The 1 by 1 scratch surface only gives Pango a context to measure in; nothing is drawn.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = makeLayout(cr, text, font, maxWidth, lines, false);
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return { static_cast<double>(width), static_cast<double>(height) };
}

void drawImage(cairo_t* cr, const Image& image, const Rect& rect, bool smooth)
{
    if (!image.surface() || rect.isEmpty() || image.pixelWidth() <= 0 || image.pixelHeight() <= 0)
        return;
    cairo_save(cr);
    cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_clip(cr);
    cairo_translate(cr, rect.x(), rect.y());
    // The scale maps the picture's pixels onto the rect, so a 64 pixel wide picture in a 32 point
    // wide rect is scaled by 0.5.
    cairo_scale(cr, rect.width() / image.pixelWidth(), rect.height() / image.pixelHeight());
    cairo_set_source_surface(cr, image.surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    // Without padding a stretched picture fades into transparency at its edges.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);
}

}
