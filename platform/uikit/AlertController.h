#pragma once

#include "platform/uikit/AlertAction.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ViewController.h"

namespace platform {

// A small modal box with a title, a message and buttons, shown over the current screen (which stays
// visible, dimmed, beneath). A button press dismisses the alert and then runs its action's handler.
// An alert without actions stays until it is dismissed in code.
class AlertController : public ViewController {
public:
    static std::shared_ptr<AlertController> create(std::string title, std::string message);

    void addAction(std::shared_ptr<AlertAction> action);
    // Presents the alert over the top-most screen of the key window, animated. False (with a log
    // line) when there is no window to show it on.
    bool show();
    // Presses the button of `action` as a tap would. False when the action is not the alert's.
    bool press(const std::shared_ptr<AlertAction>& action);

    const std::string& alertTitle() const { return m_alertTitle; }
    const std::string& message() const { return m_message; }
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return m_actions; }
    // The button of each action, in order, once the view is loaded.
    const std::vector<std::shared_ptr<Button>>& actionButtons() const { return m_buttons; }

    void loadView() override;

protected:
    AlertController(std::string title, std::string message);

private:
    std::string m_alertTitle;
    std::string m_message;
    std::vector<std::shared_ptr<AlertAction>> m_actions;
    std::vector<std::shared_ptr<Button>> m_buttons;
    bool m_pressed { false };
};

}
