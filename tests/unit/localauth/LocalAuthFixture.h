#pragma once

#include "platform/localauth/AuthenticationPrompts.h"
#include "platform/localauth/LocalAuthentication.h"
#include "platform/security/Keychain.h"
#include "tests/support/AppOnDevice.h"
#include "tests/support/LoopPump.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

// A device of the test's own with the local-authentication service installed, an application
// package and a key chain in the test's folder. Prompts left over from a test are ended.
struct LocalAuthFixture : ::testing::Test {
    hybridtest::TempDir dir;
    hybridtest::AppOnDevice app;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(app.open(dir.path(), { { "CFBundleIdentifier", "org.example.fingertest" }, { "CFBundleName", "Finger Test" } }));
        platform::Keychain::setDatabasePath(dir / "keychain.sqlite");
        platform::LocalAuthentication::install();
        platform::AuthenticationPrompts::restart();
    }

    void TearDown() override
    {
        platform::AuthenticationPrompts::endAll();
        hybridtest::pumpUntil([] { return platform::AuthenticationPrompts::pendingCount() == 0; });
        platform::Keychain::close();
        app.close();
    }

    void setSettings(const nlohmann::json& patch) { app.setSettings(patch); }

    // Pumps the loop until a prompt is shown and answers it; false when none shows.
    static bool answerWhenShown(platform::PromptAnswer answer)
    {
        if (!hybridtest::pumpUntil([] { return platform::AuthenticationPrompts::shownPrompt().has_value(); }))
            return false;
        return platform::AuthenticationPrompts::answer(answer).ok();
    }
};
