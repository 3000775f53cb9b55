/*
 * Runs the "push" control command. parseArguments turns the arguments into Options,
 * readPayloadFile reads and checks the payload file, and deliver checks every precondition before
 * changing the application state and calling the delegate or notification-centre callbacks the
 * mode needs. A Delivery gathers each callback's completion into one JSON answer and calls the
 * responder once: when all completions have come, or after PushCommand::CompletionWait.
 * Completions may be called on any thread and are applied on the main thread.
 */
#include "platform/notifications/PushCommand.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/SystemVersion.h"
#include "platform/notifications/PushPayload.h"
#include "platform/notifications/TextInputNotificationResponse.h"
#include "platform/notifications/UserNotificationCenter.h"
#include "platform/runloop/MainQueue.h"
#include "platform/runloop/Timer.h"
#include "platform/uikit/Device.h"

#include <map>

using nlohmann::json;

namespace platform {

namespace {

bool hasNotificationCentre()
{
    // The notification centre is used only from system version 10 on, and only when the
    // application gave it a delegate; otherwise the application delegate's callbacks stand in.
    return SystemVersion::leadingNumber(Device::currentDevice().systemVersion()) >= 10.0
        && UserNotificationCenter::currentNotificationCenter().delegate() != nullptr;
}

// Collects the callbacks of one delivery and answers once every completion was called, or when the
// wait runs out.
class Delivery : public std::enable_shared_from_this<Delivery> {
public:
    // The answer starts with an empty "callbacks" list, to which expect and note append in call
    // order.
    explicit Delivery(std::function<void(Result<json>)> done)
        : m_done(std::move(done))
    {
        m_answer["callbacks"] = json::array();
    }

    json& answer() { return m_answer; }

    // Records a callback whose completion reports `key`; the function returned calls it.
    std::function<void(json)> expect(const std::string& callback, const std::string& key)
    {
        // The key is set to null at once, so an answer sent after the wait still shows which
        // completion never reported.
        m_answer["callbacks"].push_back(callback);
        m_answer[key] = nullptr;
        m_pending++;
        // Each completion counts once: a second call finds `called` set and changes nothing.
        auto called = std::make_shared<bool>(false);
        // The delivery is held weakly, so a completion called after the delivery was freed does
        // nothing.
        return [weak = weak_from_this(), key, called](json value) {
            auto finish = [weak, key, called, value] {
                auto delivery = weak.lock();
                if (!delivery || *called)
                    return;
                *called = true;
                delivery->m_answer[key] = value;
                delivery->m_pending--;
                delivery->finishIfDone();
            };
            // Off the main thread the update is deferred to it, so the answer and the pending
            // count are changed only on the main thread.
            if (MainQueue::isMainThread())
                finish();
            else
                MainQueue::defer(finish);
        };
    }

    // Records a callback that has no completion to wait for.
    void note(const std::string& callback) { m_answer["callbacks"].push_back(callback); }

    // Called once every callback was started.
    void started()
    {
        // Until this is set, finishIfDone cannot answer, so completions called during deliver only
        // lower the count. If all of them already came, the answer goes out now and neither a
        // timer nor a self reference is made.
        m_started = true;
        if (finishIfDone())
            return;
        // When the wait runs out, the answer records how many completions are still outstanding,
        // such as 1 when the delegate never called its fetch handler.
        m_wait = Timer::scheduleWeak<Delivery>(PushCommand::CompletionWait, false, weak_from_this(), [](Delivery& delivery, Timer&) {
            delivery.m_answer["completionsMissing"] = delivery.m_pending;
            delivery.answerNow();
        });
        // The delivery keeps itself alive while it waits, since deliver's pointer goes away when
        // it returns and the timer holds the delivery only weakly.
        m_self = shared_from_this();
    }

private:
    bool finishIfDone()
    {
        // Show mode with a notification centre expects two completions, willPresent and
        // remoteNotification; the answer goes out after the second, and only once started was
        // called.
        if (!m_started || m_pending > 0)
            return false;
        answerNow();
        return true;
    }

    void answerNow()
    {
        // The timer and the last completion can both reach here; only the first of them answers.
        if (m_answered)
            return;
        m_answered = true;
        // Reports the application state at the moment of answering, after any changes deliver
        // made.
        m_answer["state"] = applicationStateName(Application::sharedApplication().applicationState());
        if (m_wait)
            m_wait->invalidate();
        // Both are moved out first, so done runs at most once, and the delivery stays alive until
        // this call returns, when `keep` releases it.
        auto done = std::move(m_done);
        auto keep = std::move(m_self);
        if (done)
            done(m_answer);
    }

    std::function<void(Result<json>)> m_done;
    json m_answer = json::object();
    int m_pending { 0 };
    bool m_started { false };
    bool m_answered { false };
    std::shared_ptr<Timer> m_wait;
    std::shared_ptr<Delivery> m_self;
};

UserNotification notificationFor(const json& payload)
{
    // Identifiers run push-1, push-2 and onward for the life of the process.
    static uint64_t counter = 0;
    UserNotification notification;
    notification.request.identifier = "push-" + std::to_string(++counter);
    notification.request.content = PushPayload::contentOf(payload);
    return notification;
}

LocalNotification localNotificationFor(const json& object)
{
    LocalNotification notification;
    // checkLocalNotification has already checked the kinds, so these lookups fall back to their
    // defaults only for absent keys.
    notification.alertTitle = object.value("alertTitle", std::string());
    notification.alertBody = object.value("alertBody", std::string());
    notification.soundName = object.value("soundName", std::string());
    notification.applicationIconBadgeNumber = object.value("applicationIconBadgeNumber", 0L);
    notification.userInfo = object.value("userInfo", json::object());
    return notification;
}

Status checkLocalNotification(const json& object)
{
    if (!object.is_object())
        return Status::failure("the local notification is not a JSON object");
    for (const char* key : { "alertTitle", "alertBody", "soundName" }) {
        if (object.contains(key) && !object[key].is_string())
            return Status::failure(std::string("the local notification's \"") + key + "\" is not text");
    }
    if (object.contains("applicationIconBadgeNumber") && !object["applicationIconBadgeNumber"].is_number_integer())
        return Status::failure("the local notification's \"applicationIconBadgeNumber\" is not a whole number");
    if (object.contains("userInfo") && !object["userInfo"].is_object())
        return Status::failure("the local notification's \"userInfo\" is not an object");
    // Measured as compact JSON with invalid UTF-8 replaced, so a bad byte does not throw while
    // sizing.
    if (object.dump(-1, ' ', false, json::error_handler_t::replace).size() > PushPayload::MaximumSize)
        return Status::failure("the local notification is larger than " + std::to_string(PushPayload::MaximumSize) + " bytes");
    return Status::success();
}

void remoteCallback(Application& application, const json& payload, Delivery& delivery)
{
    auto completion = delivery.expect("remoteNotification", "fetchResult");
    // The delegate's fetch result is reported under "fetchResult" once it calls the handler.
    application.delegate()->didReceiveRemoteNotification(application, payload, [completion](int result) { completion(result); });
}

}

Result<PushCommand::Options> PushCommand::parseArguments(const std::vector<std::string>& args)
{
    using R = Result<Options>;
    Options options;
    bool haveFile = false;
    bool haveMode = false;
    // Show, tap, reply and local exclude one another; the second one given is refused by its flag.
    auto setMode = [&](Mode mode, const std::string& flag) -> Status {
        if (haveMode)
            return Status::failure("push: " + flag + " cannot be combined with another of --show, --tap, --reply and --local");
        haveMode = true;
        options.mode = mode;
        return Status::success();
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The option's value: the next argument, consumed.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        if (arg == "--state") {
            auto name = value();
            if (!name)
                return R::failure("push: --state needs active, inactive or background");
            // An unknown state name yields an empty optional, which is reported with the accepted
            // names.
            options.state = applicationStateNamed(*name);
            if (!options.state)
                return R::failure("push: unknown state \"" + *name + "\" (active, inactive or background)");
        } else if (arg == "--show" || arg == "--tap" || arg == "--local") {
            auto set = setMode(arg == "--show" ? Mode::Show : arg == "--tap" ? Mode::Tap : Mode::Local, arg);
            if (!set)
                return R::failure(set.error());
        } else if (arg == "--reply") {
            auto set = setMode(Mode::Reply, arg);
            if (!set)
                return R::failure(set.error());
            auto text = value();
            if (!text)
                return R::failure("push: --reply needs the typed text");
            options.replyText = *text;
        } else if (arg == "--action") {
            auto identifier = value();
            if (!identifier || identifier->empty())
                return R::failure("push: --action needs an action identifier");
            options.actionIdentifier = *identifier;
        } else if (arg.starts_with("--")) {
            return R::failure("push: unknown option " + arg);
        } else if (haveFile) {
            return R::failure("push: one payload file only (\"" + arg + "\" is extra)");
        } else {
            options.file = arg;
            haveFile = true;
        }
    }
    if (!haveFile)
        return R::failure("push: usage: push FILE [--state active|inactive|background] [--show | --tap | --reply TEXT | --local] [--action ID]");
    // An action identifier needs a mode that sends a response; with --show, --local or neither it
    // is refused.
    if (options.actionIdentifier && options.mode != Mode::Tap && options.mode != Mode::Reply)
        return R::failure("push: --action goes with --tap or --reply");
    return options;
}

Result<json> PushCommand::readPayloadFile(const std::filesystem::path& path, bool local)
{
    using R = Result<json>;
    // Only a regular file of bounded size is read: a device or a pipe could be endless.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return R::failure("no payload file at " + path.string());
    auto size = std::filesystem::file_size(path, error);
    // The size is checked before reading, so an oversized file is refused without being loaded.
    if (error || size > PushPayload::MaximumFileSize) {
        return R::failure("the payload file " + path.string() + " is " + (error ? std::string("unreadable") : std::to_string(size) + " bytes")
            + "; at most " + std::to_string(PushPayload::MaximumSize) + " bytes of payload are allowed");
    }
    auto text = FileManager::contentsAtPath(path);
    if (!text)
        return R::failure("cannot read " + path.string());
    // A local notification is plain JSON checked for its own keys; a remote payload goes through
    // PushPayload::parse.
    if (local) {
        auto parsed = PushPayload::parseJson(*text);
        if (parsed.ok()) {
            if (auto checked = checkLocalNotification(*parsed); !checked)
                parsed = R::failure(checked.error());
        }
        if (!parsed.ok())
            return R::failure("the local notification in " + path.string() + " cannot be used: " + parsed.error());
        return parsed;
    }
    auto parsed = PushPayload::parse(*text);
    if (!parsed.ok())
        return R::failure(parsed.error() + " (" + path.string() + ")");
    return parsed;
}

void PushCommand::run(const std::vector<std::string>& args, ControlResponder respond)
{
    auto options = parseArguments(args);
    if (!options.ok()) {
        respond.fail(options.error());
        return;
    }
    // A relative payload path is resolved against the command's working directory.
    auto path = options->file.is_absolute() ? options->file : respond.cwd() / options->file;
    auto payload = readPayloadFile(path, options->mode == Mode::Local);
    if (!payload.ok()) {
        respond.fail("push: " + payload.error() + "; nothing was delivered");
        return;
    }
    deliver(*payload, *options, [respond](Result<json> answer) {
        if (answer.ok())
            respond.ok(answer.value());
        else
            respond.fail("push: " + answer.error() + "; nothing was delivered");
    });
}

void PushCommand::deliver(const json& payload, const Options& options, std::function<void(Result<json>)> done)
{
    auto& application = Application::sharedApplication();
    auto fail = [&done](std::string reason) { done(Result<json>::failure(std::move(reason))); };
    if (!application.delegate())
        return fail("the application has no delegate");
    // Checked again here, so a payload handed to deliver directly is held to the same rules as one
    // read from a file.
    if (options.mode == Mode::Local) {
        if (auto checked = checkLocalNotification(payload); !checked)
            return fail(checked.error());
    } else if (!payload.is_object() || !payload.contains("aps") || !payload["aps"].is_object()) {
        return fail("the payload has no \"aps\" dictionary");
    }

    // Every refusal comes before the first change, so a refused push leaves the application as it was.
    bool userFacing = options.mode == Mode::Show || options.mode == Mode::Tap || options.mode == Mode::Reply;
    // Only modes that present to the user need the device settings' permission; arrival and local
    // notifications skip it.
    if (userFacing) {
        auto permission = UserNotificationCenter::permissionFromSettings();
        if (!permission.ok())
            return fail(permission.error());
        if (!permission.value())
            return fail("the user does not allow notifications (device settings: \"notifications.permission\" is \"denied\")");
    }
    // The state the push is judged against: the one asked for, or the application's present state.
    ApplicationState state = options.state.value_or(application.applicationState());
    if (options.mode == Mode::Show && state != ApplicationState::Active)
        return fail(std::string("--show needs the application to be active, and it is ") + applicationStateName(state));
    if (options.mode == Mode::Reply && !hasNotificationCentre())
        return fail("a typed reply needs system version 10.0 or later and a notification-centre delegate");

    // The first change to the application, made only after every refusal.
    if (options.state)
        application.setApplicationState(*options.state);

    auto delivery = std::make_shared<Delivery>(std::move(done));
    switch (options.mode) {
    case Mode::Arrive:
        remoteCallback(application, payload, *delivery);
        break;
    case Mode::Local:
        delivery->note("localNotification");
        application.delegate()->didReceiveLocalNotification(application, localNotificationFor(payload));
        break;
    case Mode::Show:
        if (hasNotificationCentre()) {
            auto completion = delivery->expect("willPresent", "presentationOptions");
            UserNotificationCenter::currentNotificationCenter().presentNotification(notificationFor(payload),
                [completion](int options) { completion(options); });
        }
        remoteCallback(application, payload, *delivery);
        break;
    case Mode::Tap:
    case Mode::Reply:
        if (hasNotificationCentre()) {
            // A background application is brought to inactive before the response is delivered,
            // and made active afterwards.
            if (application.applicationState() == ApplicationState::Background)
                application.setApplicationState(ApplicationState::Inactive);
            std::shared_ptr<const NotificationResponse> response;
            if (options.mode == Mode::Reply) {
                response = std::make_shared<TextInputNotificationResponse>(notificationFor(payload),
                    options.actionIdentifier.value_or(ReplyActionIdentifier), options.replyText);
            } else {
                response = std::make_shared<NotificationResponse>(notificationFor(payload),
                    options.actionIdentifier.value_or(std::string(NotificationResponse::DefaultActionIdentifier)));
            }
            // The answer records the action identifier used, whether given or the default.
            delivery->answer()["actionIdentifier"] = response->actionIdentifier();
            auto completion = delivery->expect("response", "responseCompleted");
            UserNotificationCenter::currentNotificationCenter().deliverResponse(response, [completion] { completion(true); });
        } else {
            // Without the notification centre the phone opens the application and hands it the
            // notification while it is still inactive.
            application.setApplicationState(ApplicationState::Inactive);
            remoteCallback(application, payload, *delivery);
        }
        // Tap and reply both end with the application active, with or without the notification
        // centre.
        application.setApplicationState(ApplicationState::Active);
        break;
    }
    // Comes after every expect, so the pending count is complete before the answer can be sent.
    delivery->started();
}

}
