#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

enum class AlertActionStyle : long {
    Default = 0,
    Cancel = 1,
    Destructive = 2,
};

// One button of an alert: its title, style and the handler run after the alert has gone.
class AlertAction {
public:
    using Handler = std::function<void(const AlertAction&)>;

    static std::shared_ptr<AlertAction> create(std::string title, AlertActionStyle style, Handler handler = {});

    const std::string& title() const { return m_title; }
    AlertActionStyle style() const { return m_style; }
    const Handler& handler() const { return m_handler; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

private:
    AlertAction(std::string title, AlertActionStyle style, Handler handler);

    std::string m_title;
    AlertActionStyle m_style;
    Handler m_handler;
    bool m_enabled { true };
};

}
