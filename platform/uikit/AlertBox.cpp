/*
 * Implements the alert panel view. It draws a rounded, nearly white box with separator hairlines
 * and adds centred, wrapping labels as subviews. setSeparators only stores positions in the box's
 * own coordinates and requests a redraw; draw reads them later.
 */
#include "platform/uikit/AlertBox.h"

#include "platform/uikit/Drawing.h"
#include "platform/uikit/Label.h"

#include <cmath>

namespace platform {

std::shared_ptr<AlertBox> AlertBox::create(const Rect& frame)
{
    return std::shared_ptr<AlertBox>(new AlertBox(frame));
}

AlertBox::AlertBox(const Rect& frame)
    : View(frame)
{
    setOpaque(false);
}

void AlertBox::setSeparators(std::vector<double> horizontal, std::vector<double> vertical, double buttonsTop)
{
    m_separators = std::move(horizontal);
    m_verticalSeparators = std::move(vertical);
    m_buttonsTop = buttonsTop;
    setNeedsDisplay();
}

// The height is measured with the same font and width the label gets, so the wrapped text fits its
// frame.
double AlertBox::addCenteredText(const std::string& text, const Font& font, double x, double y, double width)
{
    double height = drawing::measureText(text, font, width, 0).height;
    auto label = Label::create({ x, y, width, height });
    label->setFont(font);
    label->setNumberOfLines(0);
    label->setTextAlignment(TextAlignment::Center);
    label->setText(text);
    addSubview(label);
    return height;
}

void AlertBox::draw(cairo_t* cr) const
{
    Rect box = bounds();
    double r = 12;
    double w = box.width();
    double h = box.height();
    // Starting a new sub-path keeps the outline from being joined to any current point. The four
    // quarter arcs, clockwise from the top-right corner with radius 12, trace the rounded
    // rectangle.
    cairo_new_sub_path(cr);
    cairo_arc(cr, w - r, r, r, -M_PI / 2, 0);
    cairo_arc(cr, w - r, h - r, r, 0, M_PI / 2);
    cairo_arc(cr, r, h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    drawing::setColor(cr, Color::white(0.97));
    cairo_fill(cr);
    // Each hairline is 0.5 tall and drawn in black at 25% alpha.
    for (double y : m_separators)
        drawing::fillRect(cr, { 0, y, w, 0.5 }, Color::white(0, 0.25));
    for (double x : m_verticalSeparators)
        drawing::fillRect(cr, { x, m_buttonsTop, 0.5, h - m_buttonsTop }, Color::white(0, 0.25));
}

}
