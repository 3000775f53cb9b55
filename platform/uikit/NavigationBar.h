#pragma once

#include "platform/uikit/Toolbar.h"

namespace platform {

// The bar at the top of a navigation controller: shows the top screen's title.
class NavigationBar : public View {
public:
    static std::shared_ptr<NavigationBar> create(const Rect& frame = {});

    const std::string& title() const { return m_title; }
    void setTitle(std::string title);
    BarStyle barStyle() const { return m_barStyle; }
    void setBarStyle(BarStyle style);

    void draw(cairo_t* cr) const override;
    std::string className() const override { return "NavigationBar"; }
    void describe(nlohmann::json& entry) const override;

protected:
    explicit NavigationBar(const Rect& frame);

private:
    std::string m_title;
    BarStyle m_barStyle { BarStyle::Default };
};

}
