/*
 * Turns the command line into the stored arguments, then brings the process up in a fixed order:
 * log file, device folder, main bundle, home folder, launch options, control socket with its
 * commands, then delegate, launch, activation and the GLib main loop. Each start-up step that
 * fails returns through `fail`, so the result is one logged line and status 1. The arguments live
 * in one function-local static that `run` overwrites and `arguments()` reads. The termination
 * handler installed here captures `run`'s local loop, status and flag by reference, which is why
 * every exit path clears it again before returning.
 */
#include "platform/uikit/ApplicationMain.h"

#include "platform/device/ControlCommands.h"
#include "platform/device/ControlSocket.h"
#include "platform/device/DeviceFolder.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/JsonText.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runloop/MainQueue.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/ViewDump.h"
#include "platform/uikit/Window.h"

#include <charconv>
#include <glib.h>
#include <iostream>

namespace platform {

// Appended to every parse error, so each error line also shows the accepted form.
static const char* const usage = "usage: [--bundle DIR] [--device DIR] [--launch-notification FILE] [--launch-local-notification FILE] [--log FILE] [--inspect]";

// A function-local static, built on first use; `run` assigns the parsed arguments into it and
// `arguments()` returns the same object.
ApplicationMain::Arguments& ApplicationMain::mutableArguments()
{
    static Arguments arguments;
    return arguments;
}

const ApplicationMain::Arguments& ApplicationMain::arguments()
{
    return mutableArguments();
}

// Example: {"--device", "/tmp/d", "--inspect"} with defaults.bundle "app" gives bundle "app",
// device "/tmp/d" and inspect true. Later repeats of an option overwrite earlier ones.
Result<ApplicationMain::Arguments> ApplicationMain::parseArguments(const std::vector<std::string>& args, const Defaults& defaults)
{
    Arguments parsed;
    parsed.bundle = defaults.bundle;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next word as the value and moves `i` past it only when it exists and is
        // non-empty, so "--log" at the end or followed by "" fails. A following word such as
        // "--inspect" is taken as the value.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size() || args[i + 1].empty())
                return std::nullopt;
            return args[++i];
        };
        if (arg == "--inspect") {
            parsed.inspect = true;
        } else if (arg == "--bundle" || arg == "--device" || arg == "--launch-notification" || arg == "--launch-local-notification" || arg == "--log") {
            auto text = value();
            if (!text)
                return Result<Arguments>::failure(arg + " needs a value; " + usage);
            if (arg == "--bundle")
                parsed.bundle = *text;
            else if (arg == "--device")
                parsed.device = *text;
            else if (arg == "--launch-notification")
                parsed.launchNotification = *text;
            else if (arg == "--launch-local-notification")
                parsed.launchLocalNotification = *text;
            else
                parsed.log = *text;
        } else {
            return Result<Arguments>::failure("unknown argument \"" + arg + "\"; " + usage);
        }
    }
    // The bundle comes from the defaults unless --bundle replaced it; with neither there is
    // nothing to launch.
    if (parsed.bundle.empty())
        return Result<Arguments>::failure(std::string("no application bundle given; ") + usage);
    if (parsed.device.empty())
        parsed.device = DeviceFolder::defaultPath();
    return parsed;
}

// from_chars must use up the whole string, so "12px" or " 12" give no number rather than a partial
// value.
static std::optional<double> parseNumber(const std::string& text)
{
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

void ApplicationMain::registerControlCommands()
{
    ControlCommands::registerCommand("quit", [](const std::vector<std::string>&, ControlResponder respond) {
        respond.ok();
        // The answer leaves first: it was queued before this step.
        MainQueue::defer([] { Application::sharedApplication().terminate(0); });
    });

    // With no words it only reports; with exactly one known name it moves there and reports the
    // state actually reached; anything else gets the usage line.
    ControlCommands::registerCommand("state", [](const std::vector<std::string>& args, ControlResponder respond) {
        auto& app = Application::sharedApplication();
        if (args.empty()) {
            respond.ok(nlohmann::json { { "state", applicationStateName(app.applicationState()) } });
            return;
        }
        auto state = args.size() == 1 ? applicationStateNamed(args[0]) : std::nullopt;
        if (!state) {
            respond.fail("usage: state active|inactive|background");
            return;
        }
        app.setApplicationState(*state);
        respond.ok(nlohmann::json { { "state", applicationStateName(app.applicationState()) } });
    });

    ControlCommands::registerCommand("tap", [](const std::vector<std::string>& args, ControlResponder respond) {
        // Both words must parse, so "tap 10" or "tap 10 y" fail with the usage line, while "tap 10
        // 20" passes on.
        auto x = args.size() == 2 ? parseNumber(args[0]) : std::nullopt;
        auto y = args.size() == 2 ? parseNumber(args[1]) : std::nullopt;
        if (!x || !y) {
            respond.fail("usage: tap X Y (numbers, in points)");
            return;
        }
        auto window = Application::sharedApplication().keyWindow();
        if (!window) {
            respond.fail("no window is shown");
            return;
        }
        // Points outside the key window's bounds are refused before any view sees a tap.
        if (!window->bounds().contains({ *x, *y })) {
            respond.fail("the point lies outside the screen");
            return;
        }
        auto view = window->sendTap({ *x, *y });
        // An empty class name means no view took the tap.
        respond.ok(nlohmann::json { { "view", view ? view->className() : std::string() } });
    });

    ControlCommands::registerCommand("screenshot", [](const std::vector<std::string>& args, ControlResponder respond) {
        if (args.size() != 1 || args[0].empty()) {
            respond.fail("usage: screenshot FILE");
            return;
        }
        // A relative FILE is taken against the responder's working directory, not the
        // application's.
        std::filesystem::path path = args[0];
        if (path.is_relative())
            path = respond.cwd() / path;
        auto window = Application::sharedApplication().keyWindow();
        if (!window || !window->host()) {
            respond.fail("no window is shown");
            return;
        }
        auto status = window->host()->screenshot(path);
        if (!status) {
            respond.fail(status.error());
            return;
        }
        respond.ok(nlohmann::json { { "path", path.string() } });
    });

    // Hands the URL straight to the delegate with an empty options object rather than through
    // `Application::openURL`; the reply carries the delegate's yes or no.
    ControlCommands::registerCommand("openurl", [](const std::vector<std::string>& args, ControlResponder respond) {
        if (args.size() != 1) {
            respond.fail("usage: openurl URL");
            return;
        }
        auto url = Url::parse(args[0]);
        if (!url) {
            respond.fail("not an absolute URL: " + args[0]);
            return;
        }
        auto& app = Application::sharedApplication();
        auto delegate = app.delegate();
        if (!delegate) {
            respond.fail("the application has no delegate");
            return;
        }
        bool handled = delegate->openURL(app, *url, nlohmann::json::object());
        respond.ok(handled);
    });

    // Adds the "views" command, so all seven commands named in the header come from this function.
    ViewDump::registerControlCommand();

    ControlCommands::registerCommand("memory-warning", [](const std::vector<std::string>&, ControlResponder respond) {
        Application::sharedApplication().didReceiveMemoryWarning();
        respond.ok();
    });
}

// Logs the line and yields status 1, so callers can write `return fail(...)`.
static int fail(const std::string& line)
{
    Log::line(line);
    return 1;
}

// The JSON object in the file at `path`; `what` names the file in the errors.
static Result<nlohmann::json> readJsonObject(const std::filesystem::path& path, const std::string& what)
{
    auto text = FileManager::contentsAtPath(path);
    if (!text)
        return Result<nlohmann::json>::failure("cannot read " + what + " " + path.string());
    auto value = JsonText::parse(*text, what + " " + path.string());
    // A file that parses but holds, say, an array or a number is refused; parse errors pass
    // through from JsonText as they are.
    if (value.ok() && !value->is_object())
        return Result<nlohmann::json>::failure(what + " " + path.string() + " is not a JSON object");
    return value;
}

int ApplicationMain::run(int argc, char** argv, std::function<std::shared_ptr<ApplicationDelegate>()> makeDelegate, Defaults defaults)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    auto parsed = parseArguments(args, defaults);
    if (!parsed)
        return fail(parsed.error());
    // Stored before any later step, so code reached during launch reads these arguments through
    // `arguments()`.
    mutableArguments() = *parsed;
    const Arguments& arguments = mutableArguments();

    if (arguments.log && !Log::setFile(*arguments.log))
        return fail("cannot open the log file " + arguments.log->string());

    // The device folder is made current before the bundle is set, since the home folder below is a
    // container inside it.
    auto device = DeviceFolder::open(arguments.device);
    if (!device)
        return fail(device.error());
    DeviceFolder::setCurrent(*device);

    if (auto status = Bundle::setMainBundle(arguments.bundle); !status)
        return fail(status.error());
    auto bundle = Bundle::mainBundle();
    std::string identifier = bundle ? bundle->bundleIdentifier() : std::string();
    if (identifier.empty())
        return fail("the bundle " + arguments.bundle.string() + " has no CFBundleIdentifier in its Info.plist");
    // The identifier names the app's container folder and WebKit's data under it; a phone allows
    // at most 155 characters.
    if (identifier.size() > MaximumBundleIdentifierLength)
        return fail("the bundle " + arguments.bundle.string() + " has a CFBundleIdentifier of " + std::to_string(identifier.size())
            + " characters; at most " + std::to_string(MaximumBundleIdentifierLength) + " are allowed");
    // The home folder becomes this bundle's container root inside the device folder, keyed by the
    // identifier checked above.
    FileManager::setHomeDirectory((*device)->containerFor(identifier).root());

    // With a hook in the defaults, that hook decides what a valid file is and its errors get
    // `what` in front; without one, any JSON object is accepted.
    auto readLaunchFile = [&defaults](const std::filesystem::path& path, bool local, const std::string& what) -> Result<nlohmann::json> {
        if (!defaults.readLaunchNotification)
            return readJsonObject(path, what);
        auto read = defaults.readLaunchNotification(path, local);
        if (!read.ok())
            return Result<nlohmann::json>::failure(what + ": " + read.error());
        return read;
    };
    // Left null for a plain launch; the launch handler and the did-finish-launching notification
    // both get it as it is.
    nlohmann::json options;
    if (arguments.launchNotification) {
        auto payload = readLaunchFile(*arguments.launchNotification, false, "the launch notification");
        if (!payload.ok())
            return fail(payload.error());
        // The remote payload is wrapped under the launch option key, e.g.
        // {"UIApplicationLaunchOptionsRemoteNotificationKey": {...}}.
        options = nlohmann::json { { ApplicationLaunchOptionsRemoteNotificationKey, *payload } };
    }
    // A local notification that launched the application: the file holds its fields
    // ("alertBody", "userInfo", ...) as a JSON object.
    if (arguments.launchLocalNotification) {
        auto notification = readLaunchFile(*arguments.launchLocalNotification, true, "the launch local notification");
        if (!notification.ok())
            return fail(notification.error());
        // With only a local launch file, options is still null and becomes an object here; with
        // both files, both keys share one object.
        if (!options.is_object())
            options = nlohmann::json::object();
        options["UIApplicationLaunchOptionsLocalNotificationKey"] = *notification;
    }

    // Started only after every launch file has been read, so a bad file never opens the socket.
    if (auto status = ControlSocket::start((*device)->controlSocketPath()); !status)
        return fail(status.error());
    registerControlCommands();

    if (!Window::hasHostFactory())
        Log::line("No display back end is installed; the application runs without a window.");

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    int exitStatus = 0;
    bool ended = false;
    // Installed before the delegate exists, so a `terminate` during launch already sets `ended`
    // and records the status.
    Application::setTerminationHandler([&](int status) {
        exitStatus = status;
        ended = true;
        g_main_loop_quit(loop);
    });

    auto& app = Application::sharedApplication();
    // An empty factory counts as a delegate that could not be made; that path undoes the socket,
    // loop and handler before failing.
    auto delegate = makeDelegate ? makeDelegate() : nullptr;
    if (!delegate) {
        ControlSocket::stop();
        g_main_loop_unref(loop);
        Application::setTerminationHandler({});
        return fail("the application delegate could not be made");
    }
    app.setDelegate(delegate);
    // The handler's return value does not change what follows.
    delegate->didFinishLaunchingWithOptions(app, options);
    // A launch handler that ended the application (a broken package) starts nothing more.
    if (!ended)
        NotificationCenter::defaultCenter().post(ApplicationDidFinishLaunchingNotification, &app, options);
    // Checked again after each call that runs application code, because a quit issued before
    // `g_main_loop_run` does not stop a loop that starts afterwards.
    if (!ended) {
        app.setApplicationState(ApplicationState::Active);
        if (!ended)
            g_main_loop_run(loop);
    }

    // The handler goes first since it refers to this function's locals; `exitStatus` stays 0
    // unless `terminate` supplied another.
    Application::setTerminationHandler({});
    ControlSocket::stop();
    if (auto window = app.keyWindow(); window && window->host())
        window->host()->close();
    g_main_loop_unref(loop);
    return exitStatus;
}

}
