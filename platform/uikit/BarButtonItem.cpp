/*
 * Builds bar button items through two factories and runs an item's action on press, only while it
 * is enabled.
 */
#include "platform/uikit/BarButtonItem.h"

namespace platform {

// Leaves the title empty and the style Plain; only the system item and action are set.
std::shared_ptr<BarButtonItem> BarButtonItem::createSystem(BarButtonSystemItem item, Action action)
{
    auto result = std::shared_ptr<BarButtonItem>(new BarButtonItem);
    result->m_systemItem = item;
    result->m_action = std::move(action);
    return result;
}

std::shared_ptr<BarButtonItem> BarButtonItem::createWithTitle(std::string title, BarButtonItemStyle style, Action action)
{
    auto result = std::shared_ptr<BarButtonItem>(new BarButtonItem);
    result->m_title = std::move(title);
    result->m_style = style;
    result->m_action = std::move(action);
    return result;
}

void BarButtonItem::press()
{
    // A disabled item, or one with no action, does nothing.
    if (m_enabled && m_action) {
        // Without the copy, an action that calls `setAction` would destroy the function while it
        // is still running.
        auto action = m_action; // the action may replace itself
        action();
    }
}

}
