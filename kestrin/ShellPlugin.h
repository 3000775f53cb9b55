#pragma once

#include "kestrin/PluginCommand.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace platform {
class Url;
}

namespace kestrin {

class ShellServices;
class ShellViewController;
class ShellWebEngine;

// The base of every native plug-in. The shell makes one instance per class (on the page's first call
// to its service, or at start-up when the configuration file says "onload"), attaches it and then
// calls `onAttach`. A plug-in registers each page action by name in its constructor or in
// `onAttach`; the shell dispatches the page's calls by that name, one at a time, on the main thread:
//
//     EchoPlugin() { registerAction("echo", &EchoPlugin::echo); }
//     void echo(const kestrin::PluginCommand& command);
class ShellPlugin : public std::enable_shared_from_this<ShellPlugin> {
public:
    virtual ~ShellPlugin();

    // Called by the shell (or a test) once, right after creation; runs `onAttach` and starts
    // observing the open-URL notification. The services are held; the controller and engine are not.
    void attach(std::shared_ptr<ShellServices> services, std::weak_ptr<ShellViewController> controller = {},
        std::weak_ptr<ShellWebEngine> engine = {}, std::string serviceName = {}, std::string className = {});

    bool hasAction(const std::string& action) const;
    // Runs the action registered under `action`. An unknown action or an action that throws is
    // logged and answers false; nothing escapes.
    bool execute(const std::string& action, const PluginCommand& command);

    std::shared_ptr<ShellServices> shellServices() const { return m_services; }
    std::shared_ptr<ShellViewController> shellController() const { return m_controller.lock(); }
    std::shared_ptr<ShellWebEngine> webEngine() const { return m_engine.lock(); }
    const std::string& serviceName() const { return m_serviceName; }
    const std::string& className() const { return m_className; }
    bool isAttached() const { return m_attached; }

    // Once, after the plug-in is attached.
    virtual void onAttach();
    // Each time the main web view starts loading a page.
    virtual void onPageReset();
    // Another application handed the app a URL (the open-URL notification).
    virtual void handleOpenURL(const platform::Url& url);
    // The system warns of low memory.
    virtual void onMemoryWarning();
    // The application is ending.
    virtual void onAppTerminate();

protected:
    ShellPlugin();

    template<typename T>
    void registerAction(const std::string& name, void (T::*method)(const PluginCommand&))
    {
        m_actions[name] = [this, method](const PluginCommand& command) { (static_cast<T*>(this)->*method)(command); };
    }
    void registerAction(const std::string& name, std::function<void(const PluginCommand&)> action)
    {
        m_actions[name] = std::move(action);
    }

private:
    std::map<std::string, std::function<void(const PluginCommand&)>> m_actions;
    std::shared_ptr<ShellServices> m_services;
    std::weak_ptr<ShellViewController> m_controller;
    std::weak_ptr<ShellWebEngine> m_engine;
    std::string m_serviceName;
    std::string m_className;
    bool m_attached { false };
    uint64_t m_openUrlObserver { 0 };
};

}
