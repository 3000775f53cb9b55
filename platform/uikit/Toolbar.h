/*
 * Declares a toolbar view that holds a list of item models and the bar's style, translucency flag
 * and optional tint colour, all of which draw reads back when painting.
 */
#pragma once

#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/View.h"

#include <vector>

namespace platform {

// Picks the fill colour only while no bar tint colour is set.
enum class BarStyle : long {
    Default = 0,
    Black = 1,
};

// A bar of items. Items are models; the bar draws a plain background with a hairline at its top.
class Toolbar : public View {
public:
    // Construction goes through create, so the bar is owned by a shared pointer as the view tree
    // expects.
    static std::shared_ptr<Toolbar> create(const Rect& frame = {});

    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return m_items; }
    // Replaces the whole list and redraws; the new list shows on the next frame whatever
    // `animated` is.
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    BarStyle barStyle() const { return m_barStyle; }
    void setBarStyle(BarStyle style);
    bool isTranslucent() const { return m_translucent; }
    void setTranslucent(bool translucent) { m_translucent = translucent; }
    // Empty until setBarTintColor is called; while empty, the bar style decides the fill.
    std::optional<Color> barTintColor() const { return m_barTintColor; }
    void setBarTintColor(Color color);

    void draw(cairo_t* cr) const override;
    std::string className() const override { return "Toolbar"; }

protected:
    explicit Toolbar(const Rect& frame);

private:
    std::vector<std::shared_ptr<BarButtonItem>> m_items;
    BarStyle m_barStyle { BarStyle::Default };
    bool m_translucent { true };
    std::optional<Color> m_barTintColor;
};

}
