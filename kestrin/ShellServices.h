#pragma once

#include "kestrin/CallResult.h"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kestrin {

class CallQueue;
class ShellPlugin;
class ShellViewController;

// The services the shell hands every plug-in. The shell makes one for its view controller; the
// application may put a subclass in its place (`ShellViewController::setShellServices`). It refers
// to the view controller without owning it. Tests may make one with no view controller and override
// what they observe (evaluateScript receives every answer script).
class ShellServices : public std::enable_shared_from_this<ShellServices> {
public:
    static std::shared_ptr<ShellServices> create(std::weak_ptr<ShellViewController> controller = {});
    explicit ShellServices(std::weak_ptr<ShellViewController> controller = {});
    virtual ~ShellServices();

    // Delivers a result to the page's callback by evaluating one script on the main thread. Callable
    // from any thread. An identifier longer than 100 characters or holding characters other than
    // letters, digits, ".", "_" and "-" is refused with a log line.
    virtual void sendResult(const CallResult& result, const std::string& callbackRef);
    // Runs `work` on the background queue of default priority; returns at once.
    virtual void runOffMain(std::function<void()> work);
    // Evaluates script in the main page (main thread; from another thread it hops there).
    virtual void evaluateScript(const std::string& js);
    // The plug-in for a service name, made and attached on first use; null when the service or its
    // class is unknown.
    virtual std::shared_ptr<ShellPlugin> findPlugin(const std::string& serviceName);
    // A page-relative path to a file path: the shell's own form looks the file up in the bundle's
    // web folder and answers none when it is missing.
    virtual std::optional<std::string> resolveResource(const std::string& path);
    // The configuration file's preferences, keys lower-cased.
    virtual const nlohmann::json& preferences() const;
    // The main web view's user agent.
    virtual std::string shellUserAgent() const;

    // preferences()[lower-cased key], absent when not set.
    std::optional<nlohmann::json> settingForKey(const std::string& key) const;
    // Fires a document event (a CustomEvent named `name` whose detail is `detail`) in the main page.
    void fireDocumentEvent(const std::string& name, const nlohmann::json& detail);

    std::shared_ptr<ShellViewController> viewController() const { return m_controller.lock(); }
    std::shared_ptr<CallQueue> callQueue() const;

private:
    // False while the main web view shows a page that is not the app's own content.
    bool mainPageMayReceive() const;

    std::weak_ptr<ShellViewController> m_controller;
};

}
