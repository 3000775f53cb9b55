/*
 * Declares the system item kinds, the item styles and the item model itself. Items are made only
 * through the two static factories, since the constructor is private, so every item is held by a
 * `shared_ptr`. Everything but the system item can be changed later through setters, and only
 * `press` consults the enabled flag and the action.
 */
#pragma once

#include "platform/uikit/Color.h"
#include "platform/uikit/Geometry.h"
#include "platform/uikit/Image.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// The values jump from 6 to 13, so treat them as named values, not as a contiguous range.
enum class BarButtonSystemItem : long {
    Done = 0,
    Cancel = 1,
    Edit = 2,
    Save = 3,
    Add = 4,
    FlexibleSpace = 5,
    FixedSpace = 6,
    Refresh = 13,
    Stop = 14,
};

enum class BarButtonItemStyle : long {
    Plain = 0,
    Bordered = 1,
    Done = 2,
};

// An item of a toolbar or navigation bar: a plain model of title, style, action and enabled state.
class BarButtonItem {
public:
    using Action = std::function<void()>;

    // Leaves the title empty and the style Plain; the title factory leaves the system item empty.
    static std::shared_ptr<BarButtonItem> createSystem(BarButtonSystemItem item, Action action = {});
    static std::shared_ptr<BarButtonItem> createWithTitle(std::string title, BarButtonItemStyle style, Action action = {});

    // Runs the action when the item is enabled.
    void press();

    // Empty for items made by `createWithTitle`, which is how the two kinds of item are told
    // apart.
    std::optional<BarButtonSystemItem> systemItem() const { return m_systemItem; }
    const std::string& title() const { return m_title; }
    void setTitle(std::string title) { m_title = std::move(title); }
    BarButtonItemStyle style() const { return m_style; }
    void setStyle(BarButtonItemStyle style) { m_style = style; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    double width() const { return m_width; }
    void setWidth(double width) { m_width = width; }
    // Empty until set; `setTintColor` takes a plain Color, so nothing here makes it empty again.
    std::optional<Color> tintColor() const { return m_tintColor; }
    void setTintColor(Color color) { m_tintColor = color; }
    EdgeInsets imageInsets() const { return m_imageInsets; }
    void setImageInsets(EdgeInsets insets) { m_imageInsets = insets; }
    const std::shared_ptr<Image>& image() const { return m_image; }
    void setImage(std::shared_ptr<Image> image) { m_image = std::move(image); }
    const Action& action() const { return m_action; }
    void setAction(Action action) { m_action = std::move(action); }

private:
    // Private so that items exist only behind the factories' `shared_ptr`.
    BarButtonItem() = default;

    std::optional<BarButtonSystemItem> m_systemItem;
    std::string m_title;
    BarButtonItemStyle m_style { BarButtonItemStyle::Plain };
    // Starts true; `press` ignores the action while it is false.
    bool m_enabled { true };
    double m_width { 0 };
    std::optional<Color> m_tintColor;
    EdgeInsets m_imageInsets;
    std::shared_ptr<Image> m_image;
    Action m_action;
};

}
