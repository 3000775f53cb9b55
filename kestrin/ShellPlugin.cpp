/*
 * Carries a native plug-in through its life. `attach` stores the shell's handles and, on its first
 * call only, subscribes to the open-URL notification and runs `onAttach`. `execute` looks the
 * action up in the name-to-function table that `registerAction` fills, runs it, and turns any
 * exception into a logged false. The destructor drops the subscription, and the lifecycle hooks do
 * nothing unless a subclass overrides them.
 */
#include "kestrin/ShellPlugin.h"

#include "kestrin/ShellOpenUrlNotification.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Url.h"

namespace kestrin {

ShellPlugin::ShellPlugin() = default;

ShellPlugin::~ShellPlugin()
{
    // A zero token means attach never subscribed.
    if (m_openUrlObserver)
        platform::NotificationCenter::defaultCenter().removeObserver(m_openUrlObserver);
}

void ShellPlugin::attach(std::shared_ptr<ShellServices> services, std::weak_ptr<ShellViewController> controller,
    std::weak_ptr<ShellWebEngine> engine, std::string serviceName, std::string className)
{
    m_services = std::move(services);
    m_controller = std::move(controller);
    m_engine = std::move(engine);
    m_serviceName = std::move(serviceName);
    m_className = std::move(className);
    // A second attach only replaces the handles; it neither subscribes again nor repeats onAttach.
    if (m_attached)
        return;
    m_attached = true;
    // This weak pointer is empty unless the plug-in is owned by a shared_ptr; if it is empty, the
    // observer below never reaches the plug-in.
    std::weak_ptr<ShellPlugin> weakThis = weak_from_this();
    m_openUrlObserver = platform::NotificationCenter::defaultCenter().addObserver(ShellOpenUrlNotification, nullptr,
        [weakThis](const platform::Notification& notification) {
            auto self = weakThis.lock();
            if (!self)
                return;
            // The pointer form of any_cast yields null for any other payload, so a notification
            // without a Url is ignored.
            if (const auto* url = std::any_cast<platform::Url>(&notification.object))
                self->handleOpenURL(*url);
        });
    onAttach();
}

bool ShellPlugin::hasAction(const std::string& action) const
{
    return m_actions.count(action) != 0;
}

bool ShellPlugin::execute(const std::string& action, const PluginCommand& command)
{
    auto it = m_actions.find(action);
    if (it == m_actions.end()) {
        // A plug-in attached without a class name appears as "plug-in" in this log line.
        platform::Log::line("kestrin: " + (m_className.empty() ? std::string("plug-in") : m_className) + " has no action \"" + action + "\"");
        return false;
    }
    try {
        it->second(command);
        return true;
    } catch (const std::exception& error) {
        platform::Log::line("kestrin: action \"" + action + "\" of " + m_className + " failed: " + error.what());
    } catch (...) {
        platform::Log::line("kestrin: action \"" + action + "\" of " + m_className + " failed");
    }
    return false;
}

void ShellPlugin::onAttach() { }
void ShellPlugin::onPageReset() { }
void ShellPlugin::handleOpenURL(const platform::Url&) { }
void ShellPlugin::onMemoryWarning() { }
void ShellPlugin::onAppTerminate() { }

}
