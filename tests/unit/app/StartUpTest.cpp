/*
 * Checks the app's start-up wiring with a version 1 bundle and a home folder inside a temporary
 * folder. It covers how the shell services map resource paths and page addresses onto the
 * installed www copy, and what MainViewController sets up before its view loads. It also covers
 * how AppDelegate runs creation hooks, keeps the categories they return, and forwards notification
 * and push callbacks to them.
 */
#include "app/AppDelegate.h"
#include "app/MainCommandDelegate.h"
#include "app/MainViewController.h"
#include "kestrin/ShellServices.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/Application.h"
#include "platform/webkit/URLCache.h"
#include "tests/unit/app/AppTestBundle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class StartUpTest : public testing::Test {
protected:
    // Nothing is launched here, so Documents/www stays empty and paths are resolved without their
    // files existing.
    void SetUp() override
    {
        fs::create_directories(m_dir / "home" / "Documents");
        platform::FileManager::setHomeDirectory(m_dir / "home");
        apptest::writeInfoPlist(m_dir / "Demo.app", "1");
        apptest::writeFile(m_dir / "Demo.app" / "www" / "index.html", "<p>bundled</p>");
        ASSERT_TRUE(platform::Bundle::setMainBundle(m_dir / "Demo.app").ok());
    }

    fs::path installedWww() const { return m_dir / "home" / "Documents" / "www"; }

    hybridtest::TempDir m_dir;
};

TEST_F(StartUpTest, ResolveResourceAnswersPathsUnderTheInstalledCopyWithoutLookingThemUp)
{
    auto services = MainCommandDelegate::create({});
    // Each path is joined to the installed folder with one slash, exactly as given. A rooted path
    // gets a double slash, ".." stays, percent escapes are not decoded, and an empty path gives
    // the folder with a trailing slash.
    const std::pair<std::string, std::string> cases[] = {
        { "index.html", "/index.html" },
        { "missing.html", "/missing.html" },
        { "sub/dir/page.html", "/sub/dir/page.html" },
        { "/rooted.html", "//rooted.html" },
        { "../outside.html", "/../outside.html" },
        { "with space%20.html", "/with space%20.html" },
        { "", "/" },
    };
    for (const auto& [path, suffix] : cases) {
        SCOPED_TRACE(path);
        auto resolved = services->resolveResource(path);
        ASSERT_TRUE(resolved.has_value());
        EXPECT_EQ(*resolved, installedWww().string() + suffix);
    }
    // The bundle's own copy is never the answer, even for a file only the bundle has.
    EXPECT_FALSE(fs::exists(installedWww() / "index.html"));
}

TEST_F(StartUpTest, MainViewControllerPutsItsOwnServicesInPlaceBeforeTheViewLoads)
{
    auto controller = MainViewController::create();
    EXPECT_TRUE(controller->isSetUp());
    EXPECT_FALSE(controller->isViewLoaded());
    // The controller's services must be a MainCommandDelegate that points back at this same
    // controller.
    auto services = std::dynamic_pointer_cast<MainCommandDelegate>(controller->shellServices());
    ASSERT_NE(services, nullptr);
    EXPECT_EQ(services->viewController(), controller);
    EXPECT_EQ(controller->loadTimeout(), std::chrono::seconds(20));
}

TEST_F(StartUpTest, StartPageAndPageAddressesResolveIntoTheInstalledCopy)
{
    auto controller = MainViewController::create();
    struct Case {
        std::string address;
        std::string path;
        std::string query;
        std::string fragment;
    };
    // The query and the fragment are split off and kept on the URL, and only the path part is
    // joined to the installed folder. A fragment with no query leaves the query empty.
    const Case cases[] = {
        { "index.html", "/index.html", "", "" },
        { "sub/page.html?tab=2&x=y#section", "/sub/page.html", "tab=2&x=y", "section" },
        { "error.html#top", "/error.html", "", "top" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.address);
        auto url = controller->resolvePageAddress(test.address);
        ASSERT_TRUE(url.has_value());
        EXPECT_TRUE(url->isFileUrl());
        EXPECT_EQ(url->filePath(), installedWww().string() + test.path);
        EXPECT_EQ(url->query(), test.query);
        EXPECT_EQ(url->fragment(), test.fragment);
    }
    auto start = controller->startPageUrl();
    ASSERT_TRUE(start.has_value());
    // The start page is index.html in the installed copy, even though that file does not exist
    // yet.
    EXPECT_EQ(start->filePath(), (installedWww() / "index.html").string());
}

// A part that hooks the delegate's creation: records when it runs and what it receives.
class RecordingCategory : public AppDelegateCategory, public norvik::PushBridgeHost {
public:
    // Only a weak pointer is kept, since the delegate holds this category
    // (category<RecordingCategory>() returns it) and a strong one would keep both alive.
    void didCreateDelegate(const std::shared_ptr<AppDelegate>& delegate) override
    {
        events.push_back("created");
        this->delegate = delegate;
    }
    void didRegisterForRemoteNotificationsWithDeviceToken(platform::Application&, const std::vector<uint8_t>& token) override
    {
        events.push_back("token " + std::to_string(token.size()));
    }
    bool didReceiveRemoteNotification(platform::Application&, const nlohmann::json& userInfo, std::function<void(int)>& completion) override
    {
        events.push_back("remote " + userInfo.dump());
        // Completing with 0 and returning true lets the test see the completion reach the caller's
        // function through the delegate.
        completion(0);
        return true;
    }
    void didReceiveLocalNotification(platform::Application&, const platform::LocalNotification& notification) override
    {
        events.push_back("local " + notification.userInfo.dump());
    }
    void startNorvikSDK() override { events.push_back("startNorvikSDK"); }
    void registerForRemoteNotification() override { events.push_back("registerForRemoteNotification"); }

    std::vector<std::string> events;
    std::weak_ptr<AppDelegate> delegate;
};

TEST_F(StartUpTest, CreationHooksRunBeforeTheShellInitializerAndCategoriesGetTheCallbacks)
{
    // A cache that the shell's initializer replaces: a hook that still sees it ran first.
    platform::URLCache::setSharedURLCache(platform::URLCache::create(1, 1, "before"));
    // order is captured by reference and category by value, so the hook keeps the category alive
    // while it stays registered.
    std::vector<std::string> order;
    auto category = std::make_shared<RecordingCategory>();
    auto first = AppDelegate::addCreationHook([&order, category] {
        order.push_back("hook 1 sees cache " + platform::URLCache::sharedURLCache()->diskPath());
        return category;
    });
    // A hook returning nullptr adds no category but still runs, after the first, in the order the
    // hooks were added.
    auto second = AppDelegate::addCreationHook([&order]() -> std::shared_ptr<AppDelegateCategory> {
        order.push_back("hook 2");
        return nullptr;
    });

    auto delegate = AppDelegate::create();
    // addCreationHook is static, so hooks stay registered for later tests in the process until
    // removed here.
    AppDelegate::removeCreationHook(first);
    AppDelegate::removeCreationHook(second);
    EXPECT_EQ(order, (std::vector<std::string> { "hook 1 sees cache before", "hook 2" }));
    // After the hooks ran, the initializer set its own shared cache: disk path nsurlcache, 8 MiB
    // in memory and 32 MiB on disk.
    EXPECT_EQ(platform::URLCache::sharedURLCache()->diskPath(), "nsurlcache");
    EXPECT_EQ(platform::URLCache::sharedURLCache()->memoryCapacity(), 8u * 1024 * 1024);
    EXPECT_EQ(platform::URLCache::sharedURLCache()->diskCapacity(), 32u * 1024 * 1024);
    EXPECT_EQ(category->delegate.lock(), delegate);
    EXPECT_EQ(delegate->category<RecordingCategory>(), category);

    auto& application = platform::Application::sharedApplication();
    int completed = -1;
    delegate->didRegisterForRemoteNotificationsWithDeviceToken(application, std::vector<uint8_t>(32, 7));
    delegate->didReceiveRemoteNotification(application, { { "aps", { { "alert", "hi" } } } }, [&](int value) { completed = value; });
    platform::LocalNotification local;
    local.userInfo = { { "k", 1 } };
    delegate->didReceiveLocalNotification(application, local);
    // The delegate is itself a push-bridge host and passes these two calls on to the category.
    norvik::PushBridgeHost& host = *delegate;
    host.startNorvikSDK();
    host.registerForRemoteNotification();
    EXPECT_EQ(completed, 0);
    // Each call reached the category once, in the order made: the token as its length, 32, and the
    // JSON as dumped.
    EXPECT_THAT(category->events,
        testing::ElementsAre("created", "token 32", "remote {\"aps\":{\"alert\":\"hi\"}}", "local {\"k\":1}",
            "startNorvikSDK", "registerForRemoteNotification"));
}

TEST_F(StartUpTest, WithoutCategoriesARemoteNotificationIsStillCompleted)
{
    // With no hooks registered the delegate has no categories, yet the completion is still called
    // with 0.
    auto delegate = AppDelegate::create();
    EXPECT_TRUE(delegate->categories().empty());
    int completed = -1;
    delegate->didReceiveRemoteNotification(platform::Application::sharedApplication(), nlohmann::json::object(),
        [&](int value) { completed = value; });
    EXPECT_EQ(completed, 0);
}

}
