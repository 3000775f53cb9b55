/*
 * Turns a touch sequence into control events. touchesBegan starts tracking on an enabled control.
 * Moves and the end test the touch against the control's own bounds. Each step sends the matching
 * actions from the registered list, whose masks are checked with a bitwise and.
 */
#include "platform/uikit/Control.h"

#include <nlohmann/json.hpp>

namespace platform {

Control::Control(const Rect& frame)
    : View(frame)
{
}

void Control::addAction(uint32_t events, Action action)
{
    // An empty function is dropped, so every stored action can be called.
    if (action)
        m_actions.push_back({ events, std::move(action) });
}

void Control::removeAllActions()
{
    m_actions.clear();
}

void Control::sendActionsForControlEvents(uint32_t events)
{
    // The actions may change the list (or release this control); run a copy and keep this alive.
    auto keep = weak_from_this().lock();
    auto actions = m_actions;
    for (auto& entry : actions) {
        // An action runs when its mask shares any bit with the sent events.
        if (entry.events & events)
            entry.action(*this);
    }
}

uint32_t Control::allControlEvents() const
{
    uint32_t events = 0;
    for (auto& entry : m_actions)
        events |= entry.events;
    return events;
}

void Control::touchesBegan(const Touch&)
{
    // A disabled control never starts tracking, so it sends no event for the rest of that touch.
    if (!m_enabled)
        return;
    m_tracking = true;
    setHighlighted(true);
    sendActionsForControlEvents(ControlEventTouchDown);
}

void Control::touchesMoved(const Touch& touch)
{
    if (!m_tracking)
        return;
    bool inside = pointInside(touch.locationInView(this));
    setHighlighted(inside);
    sendActionsForControlEvents(inside ? ControlEventTouchDragInside : ControlEventTouchDragOutside);
}

void Control::touchesEnded(const Touch& touch)
{
    if (!m_tracking)
        return;
    m_tracking = false;
    // The highlight is cleared before the actions run, so they see the control unpressed.
    setHighlighted(false);
    bool inside = pointInside(touch.locationInView(this));
    sendActionsForControlEvents(inside ? ControlEventTouchUpInside : ControlEventTouchUpOutside);
}

void Control::touchesCancelled(const Touch&)
{
    if (!m_tracking)
        return;
    m_tracking = false;
    setHighlighted(false);
    sendActionsForControlEvents(ControlEventTouchCancel);
}

void Control::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (!enabled) {
        // Dropping tracking here makes the rest of a touch already in progress send nothing.
        m_tracking = false;
        m_highlighted = false;
    }
    setNeedsDisplay();
}

void Control::setHighlighted(bool highlighted)
{
    // touchesMoved calls this on every move; an unchanged value asks for no redraw.
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    setNeedsDisplay();
}

void Control::setSelected(bool selected)
{
    m_selected = selected;
    setNeedsDisplay();
}

void Control::describe(nlohmann::json& entry) const
{
    View::describe(entry);
    entry["enabled"] = m_enabled;
    entry["selected"] = m_selected;
    entry["highlighted"] = m_highlighted;
}

}
