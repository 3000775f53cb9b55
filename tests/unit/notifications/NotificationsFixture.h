/*
 * Shared fixture for notification tests. Recorders for the application delegate and the
 * notification-centre delegate append each callback, with the application's state at that moment,
 * to one log. Tests can then check both the order of callbacks across the two delegates and the
 * state each one saw. SetUp opens an application package with a bundle identifier in a temporary
 * device folder, installs both recorders and makes the application active; TearDown removes them
 * and closes the package.
 */
#pragma once

#include "platform/notifications/TextInputNotificationResponse.h"
#include "platform/notifications/UserNotificationCenter.h"
#include "platform/uikit/Application.h"
#include "tests/support/AppOnDevice.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// The application delegate as a phone's application sees it: every callback is recorded with the
// application's state at that moment.
class RecordingAppDelegate : public platform::ApplicationDelegate {
public:
    // log refers to a vector owned elsewhere that must outlive this object; the fixture passes its
    // own callbacks member.
    explicit RecordingAppDelegate(std::vector<std::string>& sharedLog)
        : log(sharedLog)
    {
    }

    void didRegisterForRemoteNotificationsWithDeviceToken(platform::Application&, std::vector<uint8_t> token) override
    {
        tokens.push_back(std::move(token));
    }
    void didFailToRegisterForRemoteNotificationsWithError(platform::Application&, std::string error) override
    {
        failures.push_back(std::move(error));
    }
    void didReceiveRemoteNotification(platform::Application& application, const nlohmann::json& userInfo,
        std::function<void(int)> completion) override
    {
        log.push_back("remote " + stateName(application));
        remote.push_back(userInfo);
        // When answerRemote is false the completion is kept in heldCompletion instead. A test can
        // then call it later and check that the command's answer waits for it.
        if (answerRemote)
            completion(0);
        else
            heldCompletion = completion;
    }
    void didReceiveLocalNotification(platform::Application& application, const platform::LocalNotification& notification) override
    {
        log.push_back("local " + stateName(application));
        local.push_back(notification);
    }

    // Indexes the name table by the enum's integer value. It relies on ApplicationState values 0,
    // 1 and 2 meaning active, inactive and background, the names the tests compare against.
    static std::string stateName(platform::Application& application)
    {
        const char* names[] = { "active", "inactive", "background" };
        return names[static_cast<int>(application.applicationState())];
    }

    std::vector<std::string>& log;
    std::vector<nlohmann::json> remote;
    std::vector<platform::LocalNotification> local;
    std::vector<std::vector<uint8_t>> tokens;
    std::vector<std::string> failures;
    bool answerRemote { true };
    std::function<void(int)> heldCompletion;
};

class RecordingCentreDelegate : public platform::UserNotificationCenterDelegate {
public:
    explicit RecordingCentreDelegate(std::vector<std::string>& sharedLog)
        : log(sharedLog)
    {
    }

    void willPresentNotification(platform::UserNotificationCenter&, const platform::UserNotification& notification,
        std::function<void(int)> completion) override
    {
        // The state comes from the shared application, not from the centre argument, so the log
        // shows the application's state at the moment the centre calls.
        log.push_back("willPresent " + RecordingAppDelegate::stateName(platform::Application::sharedApplication()));
        presented.push_back(notification);
        // Answers with 7, which the push command tests expect back as presentationOptions.
        completion(7);
    }
    void didReceiveNotificationResponse(platform::UserNotificationCenter&, std::shared_ptr<const platform::NotificationResponse> response,
        std::function<void()> completion) override
    {
        log.push_back("response " + RecordingAppDelegate::stateName(platform::Application::sharedApplication()));
        responses.push_back(response);
        // Completes at once, which the push command tests see as responseCompleted true.
        completion();
    }

    std::vector<std::string>& log;
    std::vector<platform::UserNotification> presented;
    std::vector<std::shared_ptr<const platform::NotificationResponse>> responses;
};

// A device folder, an application package with an identifier, and the recording delegates in place.
struct NotificationsFixture : ::testing::Test {
    hybridtest::TempDir dir;
    hybridtest::AppOnDevice app;
    // The callbacks of both delegates in the order they ran, each with the application's state then.
    std::vector<std::string> callbacks;
    // Declared after callbacks, so callbacks is already constructed when the recorders bind their
    // log reference to it.
    std::shared_ptr<RecordingAppDelegate> appDelegate = std::make_shared<RecordingAppDelegate>(callbacks);
    std::shared_ptr<RecordingCentreDelegate> centreDelegate = std::make_shared<RecordingCentreDelegate>(callbacks);

    void SetUp() override
    {
        // If opening the package fails, the fatal assertion ends SetUp before the delegates are
        // installed.
        ASSERT_NO_FATAL_FAILURE(app.open(dir.path(), { { "CFBundleIdentifier", "org.example.pushtest" }, { "CFBundleVersion", "1" } }));
        auto& application = platform::Application::sharedApplication();
        application.setDelegate(appDelegate);
        // Every test starts with the application active, and the refused-push test checks that it
        // is still active afterwards.
        application.setApplicationState(platform::ApplicationState::Active);
        platform::UserNotificationCenter::currentNotificationCenter().setDelegate(centreDelegate);
    }

    void TearDown() override
    {
        // Removes both recorders from the process-wide centre and application so the next test
        // starts without them.
        platform::UserNotificationCenter::currentNotificationCenter().setDelegate({});
        platform::Application::sharedApplication().setDelegate(nullptr);
        app.close();
    }

    // Applies a patch to the device settings; the push command tests set systemVersion and
    // notifications this way.
    void setSettings(const nlohmann::json& patch) { app.setSettings(patch); }
};
