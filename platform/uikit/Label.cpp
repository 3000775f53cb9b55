/*
 * Keeps a label's text and style and draws them through the shared text helper, redrawing after
 * each change of look. Measuring and drawing both pass the line count on. The dump entry gets the
 * text, font size, boldness, colour, alignment name and line count.
 */
#include "platform/uikit/Label.h"

#include "platform/uikit/Drawing.h"
#include "platform/uikit/ViewDump.h"

namespace platform {

std::shared_ptr<Label> Label::create(const Rect& frame)
{
    return std::shared_ptr<Label>(new Label(frame));
}

Label::Label(const Rect& frame)
    : View(frame)
{
    setUserInteractionEnabled(false);
    // Not opaque, so whatever is behind shows around the glyphs.
    setOpaque(false);
}

void Label::setText(std::string text)
{
    m_text = std::move(text);
    setNeedsDisplay();
}

void Label::setFont(Font font)
{
    m_font = std::move(font);
    setNeedsDisplay();
}

void Label::setTextColor(Color color)
{
    m_textColor = color;
    setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment alignment)
{
    m_textAlignment = alignment;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int lines)
{
    // A negative count becomes 0, which stands for as many lines as needed.
    m_numberOfLines = lines < 0 ? 0 : lines;
    setNeedsDisplay();
}

void Label::setLineBreakMode(LineBreakMode mode)
{
    m_lineBreakMode = mode;
    setNeedsDisplay();
}

void Label::setEnabled(bool enabled)
{
    m_enabled = enabled;
    setNeedsDisplay();
}

Size Label::sizeThatFits(Size size) const
{
    // A one-line label passes 0 instead of the offered width; other counts measure against the
    // offered width.
    return drawing::measureText(m_text, m_font, m_numberOfLines == 1 ? 0 : size.width, m_numberOfLines);
}

void Label::draw(cairo_t* cr) const
{
    drawing::TextStyle style;
    style.font = m_font;
    // Disabled text halves its colour's own alpha: 0.8 becomes 0.4.
    style.color = m_enabled ? m_textColor : m_textColor.withAlpha(m_textColor.alpha * 0.5);
    // The enum values 0, 1 and 2 go to the helper as plain numbers.
    style.alignment = static_cast<int>(m_textAlignment);
    style.lines = m_numberOfLines;
    // Only tail truncation turns the ellipsis on; every other mode draws without one.
    style.ellipsizeEnd = m_lineBreakMode == LineBreakMode::TruncatingTail;
    Rect box = bounds();
    box.origin = {};
    drawing::drawText(cr, m_text, box, style);
}

void Label::describe(nlohmann::json& entry) const
{
    View::describe(entry);
    static const char* const alignments[] = { "left", "center", "right" };
    auto alignment = static_cast<size_t>(m_textAlignment);
    entry["text"] = m_text;
    entry["fontSize"] = ViewDump::number(m_font.pointSize);
    entry["bold"] = m_font.bold;
    entry["textColor"] = ViewDump::color(m_textColor);
    // Values outside 0 to 2 are reported as "left" instead of reading past the table.
    entry["textAlignment"] = alignment < 3 ? alignments[alignment] : "left";
    entry["numberOfLines"] = m_numberOfLines;
}

}
