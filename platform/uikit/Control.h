/*
 * Declares the control-event bit flags and the Control view. Control keeps a list of action
 * entries, each a function paired with the events mask that triggers it, and tracks the enabled,
 * highlighted, selected and tracking flags that its touch handlers update.
 */
#pragma once

#include "platform/uikit/View.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

// Each event is a distinct bit, so several can be ORed into one mask for addAction or
// sendActionsForControlEvents.
enum ControlEvent : uint32_t {
    ControlEventTouchDown = 1 << 0,
    ControlEventTouchDownRepeat = 1 << 1,
    ControlEventTouchDragInside = 1 << 2,
    ControlEventTouchDragOutside = 1 << 3,
    ControlEventTouchUpInside = 1 << 6,
    ControlEventTouchUpOutside = 1 << 7,
    ControlEventTouchCancel = 1 << 8,
    ControlEventValueChanged = 1 << 12,
};

// A view that turns touches into control events and sends them to its targets. A target is held
// weakly: once it is gone its action is no longer sent.
class Control : public View {
public:
    using Action = std::function<void(Control& sender)>;

    // Actions registered for the same events run in the order they were added.
    void addAction(uint32_t events, Action action);
    template<typename T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*method)(), uint32_t events)
    {
        // Only a weak reference is captured, so the control never keeps its target alive; once the
        // target is gone its entry stays in the list but does nothing until removeAllActions.
        std::weak_ptr<T> weak = target;
        addAction(events, [weak, method](Control&) {
            if (auto strong = weak.lock())
                ((*strong).*method)();
        });
    }
    // Same as above, but the method receives the control that sent the event.
    template<typename T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*method)(Control&), uint32_t events)
    {
        std::weak_ptr<T> weak = target;
        addAction(events, [weak, method](Control& sender) {
            if (auto strong = weak.lock())
                ((*strong).*method)(sender);
        });
    }
    void removeAllActions();
    void sendActionsForControlEvents(uint32_t events);
    uint32_t allControlEvents() const;

    void touchesBegan(const Touch&) override;
    void touchesMoved(const Touch&) override;
    void touchesEnded(const Touch&) override;
    void touchesCancelled(const Touch&) override;

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isTracking() const { return m_tracking; }

    std::string className() const override { return "Control"; }
    void describe(nlohmann::json& entry) const override;

protected:
    explicit Control(const Rect& frame);

private:
    struct Entry {
        uint32_t events;
        Action action;
    };
    std::vector<Entry> m_actions;
    bool m_enabled { true };
    bool m_highlighted { false };
    bool m_selected { false };
    // True from an accepted touchesBegan until that touch ends or is cancelled, or the control is
    // disabled.
    bool m_tracking { false };
};

}
