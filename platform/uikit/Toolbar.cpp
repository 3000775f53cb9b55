/*
 * Draws a toolbar as a background fill, a hairline across its top edge and its items' titles laid
 * out from left to right. Each setter stores its value and asks the window to redraw. draw reads
 * the stored items, style and tint on every call, so nothing is cached between frames.
 */
#include "platform/uikit/Toolbar.h"

#include "platform/uikit/Drawing.h"

namespace platform {

std::shared_ptr<Toolbar> Toolbar::create(const Rect& frame)
{
    return std::shared_ptr<Toolbar>(new Toolbar(frame));
}

Toolbar::Toolbar(const Rect& frame)
    : View(frame)
{
}

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool)
{
    m_items = std::move(items);
    setNeedsDisplay();
}

void Toolbar::setBarStyle(BarStyle style)
{
    m_barStyle = style;
    setNeedsDisplay();
}

void Toolbar::setBarTintColor(Color color)
{
    m_barTintColor = color;
    setNeedsDisplay();
}

void Toolbar::draw(cairo_t* cr) const
{
    Rect box = bounds();
    box.origin = {};
    // A bar tint colour, once set, wins over the style. Without one, Black gives a dark gray and
    // any other style a near-white fill.
    Color fill = m_barTintColor.value_or(m_barStyle == BarStyle::Black ? Color::white(0.1) : Color::white(0.97));
    drawing::fillRect(cr, box, fill);
    // A half-point line of black at 0.3 alpha runs along the top edge, drawn over the fill.
    drawing::fillRect(cr, { 0, 0, box.width(), 0.5 }, Color::white(0, 0.3));
    // Items are laid out evenly from the left; spaces take room but draw nothing.
    double x = 8;
    for (auto& item : m_items) {
        // Null entries are skipped and take no room.
        if (!item)
            continue;
        auto kind = item->systemItem();
        if (kind == BarButtonSystemItem::FlexibleSpace) {
            // A flexible space always adds a fixed 20 points; it is never stretched to fill the
            // bar.
            x += 20;
            continue;
        }
        if (kind == BarButtonSystemItem::FixedSpace) {
            x += item->width();
            continue;
        }
        std::string title = item->title();
        // A Done item with no title of its own still shows a label, so it does not collapse to
        // zero width.
        if (title.empty() && kind == BarButtonSystemItem::Done)
            title = "Done";
        drawing::TextStyle style;
        style.font = Font::systemFontOfSize(15);
        // The item's own tint is used when it has one, else the bar's. A disabled item is drawn at
        // 0.4 alpha.
        style.color = item->tintColor().value_or(tintColor()).withAlpha(item->isEnabled() ? 1.0 : 0.4);
        Size size = drawing::measureText(title, style.font, 0, 1);
        drawing::drawText(cr, title, { x, 0, size.width, box.height() }, style);
        // Each title is followed by a 16-point gap. For example, with two 30-point titles the
        // first starts at 8 and the second at 8 + 30 + 16 = 54.
        x += size.width + 16;
    }
}

}
