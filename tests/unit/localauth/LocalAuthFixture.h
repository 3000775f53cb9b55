#pragma once

#include "platform/device/DeviceFolder.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/localauth/AuthenticationPrompts.h"
#include "platform/localauth/LocalAuthentication.h"
#include "platform/security/Keychain.h"
#include "tests/support/LoopPump.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

// A device of the test's own with the local-authentication service installed, an application
// package and a key chain in the test's folder. Prompts left over from a test are ended.
struct LocalAuthFixture : ::testing::Test {
    hybridtest::TempDir dir;
    std::shared_ptr<platform::DeviceFolder> device;

    void SetUp() override
    {
        auto opened = platform::DeviceFolder::open(dir / "device");
        ASSERT_TRUE(opened) << opened.error();
        device = *opened;
        platform::DeviceFolder::setCurrent(device);
        std::filesystem::create_directories(dir / "App.app");
        ASSERT_TRUE(platform::PropertyList::writeFile(dir / "App.app/Info.plist",
            { { "CFBundleIdentifier", "org.example.fingertest" }, { "CFBundleName", "Finger Test" } }));
        ASSERT_TRUE(platform::Bundle::setMainBundle(dir / "App.app"));
        platform::Keychain::setDatabasePath(dir / "keychain.sqlite");
        platform::LocalAuthentication::install();
        platform::AuthenticationPrompts::restart();
    }

    void TearDown() override
    {
        platform::AuthenticationPrompts::endAll();
        hybridtest::pumpUntil([] { return platform::AuthenticationPrompts::pendingCount() == 0; });
        platform::Keychain::close();
        platform::DeviceFolder::setCurrent(nullptr);
    }

    void setSettings(const nlohmann::json& patch)
    {
        auto updated = device->settings().update(patch);
        ASSERT_TRUE(updated) << updated.error();
    }

    // Pumps the loop until a prompt is shown and answers it; false when none shows.
    static bool answerWhenShown(platform::PromptAnswer answer)
    {
        if (!hybridtest::pumpUntil([] { return platform::AuthenticationPrompts::shownPrompt().has_value(); }))
            return false;
        return platform::AuthenticationPrompts::answer(answer).ok();
    }
};
