/*
 * Draws the bar: a background fill, near black for the Black style and near white otherwise, a
 * hairline along the bottom edge and the title centred in bold 17 point. Its width follows the
 * superview through the autoresizing mask.
 */
#include "platform/uikit/NavigationBar.h"

#include "platform/uikit/Drawing.h"

#include <nlohmann/json.hpp>

namespace platform {

std::shared_ptr<NavigationBar> NavigationBar::create(const Rect& frame)
{
    return std::shared_ptr<NavigationBar>(new NavigationBar(frame));
}

NavigationBar::NavigationBar(const Rect& frame)
    : View(frame)
{
    setAutoresizingMask(AutoresizingFlexibleWidth);
}

void NavigationBar::setTitle(std::string title)
{
    m_title = std::move(title);
    setNeedsDisplay();
}

void NavigationBar::setBarStyle(BarStyle style)
{
    m_barStyle = style;
    setNeedsDisplay();
}

void NavigationBar::draw(cairo_t* cr) const
{
    Rect box = bounds();
    box.origin = {};
    bool dark = m_barStyle == BarStyle::Black;
    drawing::fillRect(cr, box, dark ? Color::white(0.1) : Color::white(0.97));
    // The hairline is half a point tall at the bottom, black at 30% alpha.
    drawing::fillRect(cr, { 0, box.height() - 0.5, box.width(), 0.5 }, Color::white(0, 0.3));
    drawing::TextStyle style;
    style.font = Font::boldSystemFontOfSize(17);
    style.color = dark ? Color::whiteColor() : Color::blackColor();
    // 1 is centre in TextAlignment's numbering.
    style.alignment = 1;
    drawing::drawText(cr, m_title, box, style);
}

void NavigationBar::describe(nlohmann::json& entry) const
{
    View::describe(entry);
    entry["title"] = m_title;
}

}
