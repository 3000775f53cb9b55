#pragma once

#include "platform/uikit/Font.h"
#include "platform/uikit/View.h"

#include <vector>

namespace platform {

// The rounded, light box of alerts and system prompts, with hairlines between its buttons.
class AlertBox : public View {
public:
    static std::shared_ptr<AlertBox> create(const Rect& frame);

    // Full-width hairlines at the given heights, and upright ones at the given x from `buttonsTop`
    // down to the bottom edge.
    void setSeparators(std::vector<double> horizontal, std::vector<double> vertical, double buttonsTop);

    // Adds a centred label that wraps `text` in `width` with its top-left at (x, y); answers its height.
    double addCenteredText(const std::string& text, const Font& font, double x, double y, double width);

    void draw(cairo_t* cr) const override;
    std::string className() const override { return "AlertBox"; }

protected:
    explicit AlertBox(const Rect& frame);

private:
    std::vector<double> m_separators;
    std::vector<double> m_verticalSeparators;
    double m_buttonsTop { 0 };
};

}
