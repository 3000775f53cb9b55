/*
 * Declares the spinner view and its three styles. The constructor is protected, so instances come
 * from create, and draw reads all four stored fields.
 */
#pragma once

#include "platform/uikit/View.h"

namespace platform {

// The numeric values are explicit, so code that stores or converts a style as a number keeps its
// meaning.
enum class ActivityIndicatorStyle : long {
    WhiteLarge = 0,
    White = 1,
    Gray = 2,
};

// A spinning wheel that shows that work is under way. With `hidesWhenStopped` it is hidden while
// stopped.
class ActivityIndicator : public View {
public:
    // The empty default frame makes create choose the size from the style.
    static std::shared_ptr<ActivityIndicator> create(ActivityIndicatorStyle style = ActivityIndicatorStyle::White, const Rect& frame = {});

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const override { return m_animating; }

    ActivityIndicatorStyle style() const { return m_style; }
    void setStyle(ActivityIndicatorStyle style);
    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool hides);
    Color color() const { return m_color; }
    void setColor(Color color);

    void draw(cairo_t* cr) const override;
    std::string className() const override { return "ActivityIndicator"; }
    void describe(nlohmann::json& entry) const override;

protected:
    ActivityIndicator(ActivityIndicatorStyle style, const Rect& frame);

private:
    ActivityIndicatorStyle m_style;
    // Set from the style by the constructor and setStyle, and replaced by setColor.
    Color m_color;
    bool m_animating { false };
    // True by default, so a new indicator is hidden until it starts.
    bool m_hidesWhenStopped { true };
};

}
