/*
 * Builds alert actions: create moves the title and handler into a new shared instance, and is the
 * only way in because the constructor is private.
 */
#include "platform/uikit/AlertAction.h"

namespace platform {

std::shared_ptr<AlertAction> AlertAction::create(std::string title, AlertActionStyle style, Handler handler)
{
    return std::shared_ptr<AlertAction>(new AlertAction(std::move(title), style, std::move(handler)));
}

AlertAction::AlertAction(std::string title, AlertActionStyle style, Handler handler)
    : m_title(std::move(title))
    , m_style(style)
    , m_handler(std::move(handler))
{
}

}
