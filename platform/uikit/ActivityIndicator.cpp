/*
 * Implements a spinner view drawn with Cairo as twelve spokes. startAnimating and stopAnimating
 * flip the animating flag, adjust visibility according to hidesWhenStopped and ask for a redraw.
 * draw works out the bright spoke from the steady clock on every call, so the indicator keeps no
 * per-frame state. The style chooses the default size and colour; setColor replaces the colour
 * until the next setStyle.
 */
#include "platform/uikit/ActivityIndicator.h"

#include "platform/uikit/Drawing.h"

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>

namespace platform {

static Color colorFor(ActivityIndicatorStyle style)
{
    return style == ActivityIndicatorStyle::Gray ? Color::grayColor() : Color::whiteColor();
}

std::shared_ptr<ActivityIndicator> ActivityIndicator::create(ActivityIndicatorStyle style, const Rect& frame)
{
    Rect rect = frame;
    // Only an empty size is replaced: WhiteLarge gets 37 by 37 and every other style 20 by 20.
    if (rect.size == Size {})
        rect.size = style == ActivityIndicatorStyle::WhiteLarge ? Size { 37, 37 } : Size { 20, 20 };
    return std::shared_ptr<ActivityIndicator>(new ActivityIndicator(style, rect));
}

ActivityIndicator::ActivityIndicator(ActivityIndicatorStyle style, const Rect& frame)
    : View(frame)
    , m_style(style)
    , m_color(colorFor(style))
{
    // Starts hidden, which matches the defaults: not animating and hidesWhenStopped true.
    setUserInteractionEnabled(false);
    setOpaque(false);
    setHidden(true);
}

void ActivityIndicator::startAnimating()
{
    m_animating = true;
    setHidden(false);
    setNeedsDisplay();
}

void ActivityIndicator::stopAnimating()
{
    m_animating = false;
    // With hidesWhenStopped off, a stopped indicator stays visible, drawn without a moving bright
    // spoke.
    if (m_hidesWhenStopped)
        setHidden(true);
    setNeedsDisplay();
}

void ActivityIndicator::setStyle(ActivityIndicatorStyle style)
{
    m_style = style;
    // A new style overwrites any colour set through setColor; the frame is left unchanged.
    m_color = colorFor(style);
    setNeedsDisplay();
}

void ActivityIndicator::setHidesWhenStopped(bool hides)
{
    m_hidesWhenStopped = hides;
    // Shows or hides at once. For example, turning the flag off while stopped and hidden makes the
    // view visible.
    setHidden(hides && !m_animating);
}

void ActivityIndicator::setColor(Color color)
{
    m_color = color;
    setNeedsDisplay();
}

void ActivityIndicator::draw(cairo_t* cr) const
{
    // Twelve spokes; the bright one turns once a second while animating.
    Rect box = bounds();
    double cx = box.width() / 2;
    double cy = box.height() / 2;
    double radius = std::min(cx, cy);
    // A zero-sized view draws nothing.
    if (radius <= 0)
        return;
    int lead = 0;
    if (m_animating) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
        // Maps the position within the current second to a spoke: 500 ms gives 500 * 12 / 1000 =
        // 6.
        lead = static_cast<int>((ms % 1000) * 12 / 1000);
    }
    // Saving and restoring the Cairo state keeps the line width and cap from leaking into later
    // drawing.
    cairo_save(cr);
    cairo_set_line_width(cr, std::max(1.5, radius / 5));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < 12; ++i) {
        // Spoke 0 points straight up (y grows downwards) and each next spoke is 30 degrees further
        // clockwise.
        double angle = i * M_PI / 6 - M_PI / 2;
        // Counts how many steps a spoke trails the lead. The lead has age 0 and keeps the colour's
        // full alpha; spoke lead+1 has age 11 and gets 1 - 11/14, about 0.21 of it.
        int age = (lead - i + 12) % 12;
        drawing::setColor(cr, m_color.withAlpha(m_color.alpha * (1.0 - age / 14.0)));
        // Each spoke runs from 45% to 90% of the radius.
        cairo_move_to(cr, cx + std::cos(angle) * radius * 0.45, cy + std::sin(angle) * radius * 0.45);
        cairo_line_to(cr, cx + std::cos(angle) * radius * 0.9, cy + std::sin(angle) * radius * 0.9);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

void ActivityIndicator::describe(nlohmann::json& entry) const
{
    View::describe(entry);
    // Adds the animating flag to the fields View already wrote.
    entry["animating"] = m_animating;
}

}
