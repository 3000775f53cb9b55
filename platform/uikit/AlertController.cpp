/*
 * Builds and runs a modal alert. Actions are collected before the view loads. loadView then lays
 * out a dimmed full-screen root with a centred AlertBox holding the title, the message and one
 * button per action. Each button reaches press through weak references. show presents the
 * controller from the key window's top controller; press dismisses it once and runs the handler
 * after the dismissal ends.
 */
#include "platform/uikit/AlertController.h"

#include "platform/foundation/Log.h"
#include "platform/uikit/AlertBox.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Drawing.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"

#include <algorithm>

namespace platform {

namespace {

constexpr double boxWidth = 270;
constexpr double buttonHeight = 44;
constexpr double padding = 16;

}

std::shared_ptr<AlertController> AlertController::create(std::string title, std::string message)
{
    return std::shared_ptr<AlertController>(new AlertController(std::move(title), std::move(message)));
}

AlertController::AlertController(std::string title, std::string message)
    : m_alertTitle(std::move(title))
    , m_message(std::move(message))
{
    // Over-full-screen presentation keeps the presenting screen visible beneath the translucent
    // root.
    setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    setModalTransitionStyle(ModalTransitionStyle::CrossDissolve);
}

void AlertController::addAction(std::shared_ptr<AlertAction> action)
{
    // Null actions are ignored, and so are actions added after loading, because the buttons are
    // built only once in loadView.
    if (action && !isViewLoaded())
        m_actions.push_back(std::move(action));
}

void AlertController::loadView()
{
    // The root covers the whole screen in black at 40% alpha.
    Rect screen = Screen::mainScreen().bounds();
    auto root = View::create(screen);
    root->setBackgroundColor(Color::white(0, 0.4));
    setView(root);

    double textWidth = boxWidth - 2 * padding;
    // `y` tracks the next free line. For example, a 21-high title gives 20 + 21 + 4 = 45, the
    // message height is added next, and the final padding gives the top of the buttons.
    double y = padding + 4;
    // Starts at zero height; the real frame is set once the buttons are counted.
    auto box = AlertBox::create({ 0, 0, boxWidth, 0 });
    if (!m_alertTitle.empty())
        y += box->addCenteredText(m_alertTitle, Font::boldSystemFontOfSize(17), padding, y, textWidth) + 4;
    if (!m_message.empty())
        y += box->addCenteredText(m_message, Font::systemFontOfSize(13), padding, y, textWidth);
    y += padding;

    // Two buttons sit side by side; any other number is stacked.
    bool sideBySide = m_actions.size() == 2;
    // Two actions make one row, three make three rows, and none make zero, so the box then ends
    // just below the text.
    size_t rows = sideBySide ? 1 : m_actions.size();
    double buttonsTop = y;
    std::vector<double> separators;
    for (size_t i = 0; i < m_actions.size(); ++i) {
        auto& action = m_actions[i];
        // Side by side, the two buttons sit at x 0 and 135, each 135 wide.
        Rect frame = sideBySide ? Rect(i * boxWidth / 2, buttonsTop, boxWidth / 2, buttonHeight)
                                : Rect(0, buttonsTop + i * buttonHeight, boxWidth, buttonHeight);
        auto button = Button::create(ButtonType::System, frame);
        button->setTitle(action->title());
        button->setFont(action->style() == AlertActionStyle::Cancel ? Font::boldSystemFontOfSize(17) : Font::systemFontOfSize(17));
        if (action->style() == AlertActionStyle::Destructive)
            button->setTitleColor(Color::rgba(1, 59.0 / 255, 48.0 / 255));
        button->setEnabled(action->isEnabled());
        // The controller owns the view, the view owns the button and the button owns this closure.
        // Weak references keep that chain from holding the controller or the action alive.
        // shared_from_this needs the controller to be owned by a shared_ptr, which create ensures.
        std::weak_ptr<AlertController> weakSelf = std::static_pointer_cast<AlertController>(shared_from_this());
        std::weak_ptr<AlertAction> weakAction = action;
        button->addAction(ControlEventTouchUpInside, [weakSelf, weakAction](Control&) {
            auto self = weakSelf.lock();
            auto action = weakAction.lock();
            if (self && action)
                self->press(action);
        });
        box->addSubview(button);
        m_buttons.push_back(button);
        // One hairline above each row. The side-by-side pair pushes the same height twice.
        separators.push_back(sideBySide ? buttonsTop : buttonsTop + i * buttonHeight);
    }
    box->setSeparators(std::move(separators), sideBySide ? std::vector<double> { boxWidth / 2 } : std::vector<double> {}, buttonsTop);
    // For example, a buttonsTop of 100 with three stacked buttons gives 100 + 3 * 44 = 232.
    double height = buttonsTop + rows * buttonHeight;
    // Centred on the screen; the flexible margins keep it centred when the root is resized.
    box->setFrame({ (screen.width() - boxWidth) / 2, (screen.height() - height) / 2, boxWidth, height });
    box->setAutoresizingMask(AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin | AutoresizingFlexibleTopMargin | AutoresizingFlexibleBottomMargin);
    root->addSubview(box);
}

bool AlertController::show()
{
    auto window = Application::sharedApplication().keyWindow();
    auto top = window ? window->topViewController() : nullptr;
    if (!top) {
        Log::line("Cannot show the alert \"" + m_alertTitle + "\": no window is shown");
        return false;
    }
    top->presentViewController(shared_from_this(), true);
    return true;
}

bool AlertController::press(const std::shared_ptr<AlertAction>& action)
{
    // An action that was never added to this alert, or a null one, is refused with false.
    if (!action || std::find(m_actions.begin(), m_actions.end(), action) == m_actions.end())
        return false;
    // One press per alert: a second tap while it fades out does nothing.
    if (m_pressed || !action->isEnabled())
        return true;
    // Set before dismissing and never reset, so the alert acts on one press only.
    m_pressed = true;
    // Capturing `self` keeps the controller alive until the dismissal completes and the handler
    // runs.
    auto self = shared_from_this();
    dismissViewController(true, [self, action] {
        if (action->handler())
            action->handler()(*action);
    });
    return true;
}

}
