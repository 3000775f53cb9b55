/*
 * A test fixture that runs one app process for a whole test suite and drives it from both its main
 * page and the in-app browser. SetUpTestSuite writes the device settings, starts the app, waits
 * for index.html and takes the page's base address into `www`. Each test's SetUp clears the page's
 * recorded answers and marks how long the log already is, so log helpers see only that test's
 * lines. The other helpers evaluate script in the main page and poll through pumpUntil until
 * answers, events, log lines or the count of shown browsers reach what a test waits for. Script
 * reaches the browser's own page only through injections.
 */
#pragma once

#include "tests/e2e/app/AppProcess.h"
#include "tests/e2e/render/Picture.h"
#include "tests/support/LoopPump.h"
#include "tests/support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace browsertest {

using nlohmann::json;
using namespace std::chrono_literals;

inline const std::filesystem::path bundlePath = BROWSER_TEST_BUNDLE;

// One app for a whole test file, on a device of its own that logs addresses handed to the system.
// Its start page keeps every answer of every browser call (`answers()`) across reloads.
class BrowserApp : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new hybridtest::TempDir;
        std::filesystem::create_directories(folder->path() / "device");
        // Written before the process is created, so it is in place from the app's first start.
        std::ofstream(folder->path() / "device" / "settings.json") << R"({"openUrlMode": "log"})";
        app = new apptest::AppProcess(bundlePath, folder->path() / "device", folder->path() / "log.txt");
        ASSERT_TRUE(app->start());
        ASSERT_TRUE(app->waitForPage("index.html"));
        auto href = app->eval("location.href");
        ASSERT_TRUE(href);
        std::string page = json::parse(*href).get<std::string>();
        www = page.substr(0, page.rfind('/') + 1);
    }
    static void TearDownTestSuite()
    {
        // The process is stopped before its folder, which holds the log and device data, is
        // deleted.
        app->quit();
        delete app;
        delete folder;
    }

    void SetUp() override
    {
        ASSERT_TRUE(app->running());
        // Drops the answers earlier tests left, so counts and indexes in a test start from zero.
        ASSERT_EQ(eval("clearAnswers()"), json(true));
        // A byte offset into log.txt; newLogLines cuts the text here, so the log is expected only
        // to grow during a test.
        logMark = logText().size();
    }

    static json eval(const std::string& script)
    {
        auto out = app->eval(script);
        // Text that is not JSON parses to a discarded value instead of throwing, and a failed
        // evaluation becomes a string naming the script, so comparisons fail with a readable
        // value.
        return out ? json::parse(*out, nullptr, false) : json("eval failed: " + script);
    }
    static void call(const std::string& action, const json& args)
    {
        eval("browser(" + json(action).dump() + ", " + args.dump() + ") && true");
    }
    static json answers() { return eval("answers()"); }
    // Waits until the page holds `count` answers.
    static bool waitForAnswers(size_t count)
    {
        return hybridtest::pumpUntil([&] {
            auto all = answers();
            // A failed evaluation gives a string, not an array, and keeps the loop polling.
            return all.is_array() && all.size() >= count;
        }, 20s);
    }
    static bool waitForEvent(const std::string& type)
    {
        return hybridtest::pumpUntil([&] {
            for (const auto& answer : answers())
                if (answer["message"].is_object() && answer["message"]["type"] == type)
                    return true;
            return false;
        }, 20s);
    }
    // Sends an injection and returns its callback identifier.
    static std::string inject(const std::string& action, const json& source)
    {
        return eval("inject(" + json(action).dump() + ", " + source.dump() + ")").get<std::string>();
    }
    // Gives null while the callback has no answers yet, and the array of its answers once it has
    // any.
    static json answersOf(const std::string& id) { return eval("injected[" + json(id).dump() + "] || null"); }
    // The first answer of an injection, or null when none comes within a bounded time.
    static json answerOf(const std::string& id, std::chrono::milliseconds timeout = 10s)
    {
        json found;
        hybridtest::pumpUntil([&] {
            found = answersOf(id);
            return found.is_array();
        }, timeout);
        // On timeout `found` is still not an array and the caller gets null.
        return found.is_array() ? found[0] : json();
    }
    // Runs script in the browser's page through an injection and gives its value.
    static json inPage(const std::string& script)
    {
        auto first = answerOf(inject("injectScriptCode", script));
        // Only an answer with status 1 counts; its message's first element is the script's value.
        // Anything else gives the string "no answer", which no expected number or text equals.
        return first.is_object() && first["status"] == 1 ? first["message"][0] : json("no answer");
    }
    static std::string logText()
    {
        std::ifstream file(folder->path() / "log.txt");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // Log lines written since the test began.
    std::vector<std::string> newLogLines(const std::string& prefix) const
    {
        std::istringstream in(logText().substr(logMark));
        std::vector<std::string> lines;
        // Matching is by prefix, so a caller can pass the fixed start of a line that ends with
        // variable text.
        for (std::string line; std::getline(in, line);)
            if (line.starts_with(prefix))
                lines.push_back(line);
        return lines;
    }
    bool waitForLogLine(const std::string& line, size_t count = 1) const
    {
        // `count` lets a caller wait for the n-th such line, for example `before + 1` after
        // earlier ones.
        return hybridtest::pumpUntil([&] { return newLogLines(line).size() >= count; }, 10s);
    }
    static std::filesystem::path screenshot()
    {
        auto path = folder->path() / "shot.png";
        // Each screenshot overwrites the same file.
        auto out = app->devicectl({ "screenshot", path.string() });
        EXPECT_EQ(out.exitCode, 0) << out.err;
        return path;
    }
    static bool headerShown()
    {
        return headerShownIn(hybridtest::Picture(screenshot()));
    }
    static bool headerShownIn(const hybridtest::Picture& picture)
    {
        // A picture that could not be read counts as no header.
        return picture.valid() && hybridtest::near(picture.at(5, 25), 248, 248, 248) && hybridtest::near(picture.at(5, 59), 240, 240, 240);
    }
    static json event(const std::string& type, const std::string& url)
    {
        return { { "type", type }, { "url", url } };
    }
    static json answer(const std::string& action, int status, const json& message, bool keep)
    {
        return { { "action", action }, { "status", status }, { "message", message }, { "keep", keep } };
    }
    // The browser containers that `devicectl views` lists; -1 while a transition runs or waits.
    static int browsersShown()
    {
        auto out = app->devicectl({ "views" });
        // A failing command or text that is not JSON gives a non-object, read as -1 below.
        json dump = out.exitCode == 0 ? json::parse(out.out, nullptr, false) : json();
        // A dump without the key counts as a transition in progress.
        if (!dump.is_object() || dump.value("transitionInProgress", true))
            return -1;
        int count = 0;
        for (const auto& screen : dump["screens"])
            count += screen["class"] == "HXQInAppBrowserNavigationController";
        return count;
    }
    static bool waitForBrowsersShown(int count)
    {
        return hybridtest::pumpUntil([&] { return browsersShown() == count; }, 20s);
    }
    // The exit event, and then the screen gone, so that the next opening finds nothing leaving.
    void closeAndWaitForExit()
    {
        call("close", json::array());
        ASSERT_TRUE(waitForEvent("exit"));
        // Waiting for exactly 0 also rules out -1, so no transition is still running.
        ASSERT_TRUE(waitForBrowsersShown(0)) << "the closed browser is dismissed";
    }

    static inline hybridtest::TempDir* folder = nullptr;
    static inline apptest::AppProcess* app = nullptr;
    static inline std::string www;
    // Per instance, since gtest builds a fresh fixture for each test.
    size_t logMark { 0 };
};

}
