/*
 * Builds, draws and describes a push button. Each setter stores its value and asks for a redraw.
 * draw paints the optional image centred at its own point size, then the title centred across the
 * whole bounds.
 */
#include "platform/uikit/Button.h"

#include "platform/uikit/Drawing.h"
#include "platform/uikit/ViewDump.h"

namespace platform {

std::shared_ptr<Button> Button::create(ButtonType type, const Rect& frame)
{
    // The constructor is protected, so make_shared cannot reach it; create wraps a plain new
    // instead.
    return std::shared_ptr<Button>(new Button(type, frame));
}

Button::Button(ButtonType type, const Rect& frame)
    : Control(frame)
    , m_type(type)
    , m_titleColor(type == ButtonType::System ? Color::rgba(0, 122.0 / 255, 1) : Color::whiteColor())
{
    setOpaque(false);
}

void Button::setTitle(std::string title)
{
    m_title = std::move(title);
    setNeedsDisplay();
}

void Button::setTitleColor(Color color)
{
    m_titleColor = color;
    setNeedsDisplay();
}

void Button::setFont(Font font)
{
    m_font = std::move(font);
    setNeedsDisplay();
}

void Button::setImage(std::shared_ptr<Image> image)
{
    m_image = std::move(image);
    setNeedsDisplay();
}

void Button::draw(cairo_t* cr) const
{
    Rect box = bounds();
    // Drawing happens in the view's own coordinates, so only the size of the bounds matters: a 44
    // by 44 box with a 24 by 24 image puts the image at 10, 10.
    box.origin = {};
    if (m_image) {
        Size size = m_image->size();
        drawing::drawImage(cr, *m_image, { (box.width() - size.width) / 2, (box.height() - size.height) / 2, size.width, size.height });
    }
    if (!m_title.empty()) {
        drawing::TextStyle style;
        style.font = m_font;
        Color color = m_titleColor;
        // A disabled or pressed button shows its title at 40 percent of the colour's alpha.
        if (!isEnabled() || isHighlighted())
            color = color.withAlpha(color.alpha * 0.4);
        style.color = color;
        style.alignment = 1;
        drawing::drawText(cr, m_title, box, style);
    }
}

void Button::describe(nlohmann::json& entry) const
{
    Control::describe(entry);
    entry["buttonType"] = m_type == ButtonType::System ? "system" : "custom";
    entry["title"] = m_title;
    entry["titleColor"] = ViewDump::color(m_titleColor);
    entry["fontSize"] = ViewDump::number(m_font.pointSize);
    entry["image"] = ViewDump::imageName(m_image.get());
}

}
