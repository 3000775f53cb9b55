/*
 * Drives the fingerprint service end to end through the sample app, with devicectl standing in for
 * the sensor. startApp writes a device settings file with the screen size, then starts the app and
 * waits for index.html. Each check follows one order. startCall stores the page's pending call on
 * window. biometry then answers, or reads, the prompt that call shows. answer finally reads the
 * settled result. The helpers errorAnswer and statusText build the error replies the page is
 * expected to receive.
 */
#include "tests/e2e/app/AppProcess.h"
#include "tests/e2e/render/Picture.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace fs = std::filesystem;
using nlohmann::json;

using hybridtest::readFile;

namespace {

// The sample app on a device of the test's own with the given screen size.
class FingerprintRoadTest : public testing::Test {
protected:
    std::unique_ptr<apptest::AppProcess> startApp(int width, int height)
    {
        // The settings file is written before the process is created, so the app starts with this
        // screen size.
        fs::create_directories(m_dir / "device");
        std::ofstream(m_dir / "device/settings.json") << json { { "screenWidth", width }, { "screenHeight", height } }.dump();
        auto app = std::make_unique<apptest::AppProcess>(fs::path(HYBRID_BINARY_DIR) / "bundle", m_dir / "device", m_dir / "app.log");
        EXPECT_TRUE(app->start());
        EXPECT_TRUE(app->waitForPage("index.html")) << readFile(m_dir / "app.log");
        return app;
    }

    // Starts a page call; its answer is awaited later with `answer`.
    static void startCall(apptest::AppProcess& app, const std::string& action, const std::string& args)
    {
        // The trailing "0" makes the eval return a plain number instead of the pending promise.
        // The promise stays on window.__fingerprint for answer() to read once devicectl has
        // replied.
        ASSERT_TRUE(app.eval("window.__fingerprint = kestrin.call('TouchID', '" + action + "', " + args + "); 0"));
    }
    static json answer(apptest::AppProcess& app)
    {
        auto text = app.eval("window.__fingerprint");
        // Parsing with exceptions off turns bad text into a discarded value instead of throwing. A
        // failed eval becomes a string, which never equals an expected object.
        return text ? json::parse(*text, nullptr, false) : json("(eval failed)");
    }
    static json biometry(apptest::AppProcess& app, const std::vector<std::string>& args)
    {
        std::vector<std::string> all { "biometry" };
        all.insert(all.end(), args.begin(), args.end());
        // Arguments go after the "biometry" subcommand. Empty arguments only ask for the current
        // state, such as the prompt on screen.
        auto output = app.devicectl(all);
        if (output.exitCode != 0)
            return json { { "failed", output.err } };
        return json::parse(output.out, nullptr, false);
    }

    hybridtest::TempDir m_dir;
};

json errorAnswer(long code, const std::string& description)
{
    // Status 9 carries an object with the code and its description. Successes elsewhere use status
    // 1 with a null message.
    return { { "status", 9 }, { "message", { { "code", code }, { "localizedDescription", description } } } };
}

std::string statusText(long code)
{
    // The apostrophe is U+2019. For code -128 the text ends "(NSOSStatusErrorDomain error -128.)".
    return "The operation couldn\u2019t be completed. (NSOSStatusErrorDomain error " + std::to_string(code) + ".)";
}

}

// Through the real app: every verify action answered by devicectl, each outcome reaching the page
// with its code; the availability and enrolment questions as the sensor changes.
TEST_F(FingerprintRoadTest, EveryActionAnsweredThroughDevicectl)
{
    auto app = startApp(320, 568);
    const json ok = { { "status", 1 }, { "message", nullptr } };

    struct Case {
        const char* action;
        const char* args;
        const char* reply;
        json expected;
    };
    // The plain action reports failures as key-chain status codes such as -25293 and -128, and a
    // passcode counts as success. The two custom-fallback actions use codes -1, -2 and -3 with
    // their own descriptions.
    const Case cases[] = {
        { "verifyFingerprint", "[]", "match", ok },
        { "verifyFingerprint", "[]", "nomatch", errorAnswer(-25293, statusText(-25293)) },
        { "verifyFingerprint", "[]", "cancel", errorAnswer(-128, statusText(-128)) },
        { "verifyFingerprint", "[]", "passcode", ok },
        { "verifyFingerprintWithCustomPasswordFallback", "[]", "match", ok },
        { "verifyFingerprintWithCustomPasswordFallback", "[]", "nomatch", errorAnswer(-1, "Authentication failed.") },
        { "verifyFingerprintWithCustomPasswordFallback", "[]", "cancel", errorAnswer(-2, "Canceled by user.") },
        { "verifyFingerprintWithCustomPasswordFallback", "[]", "fallback", errorAnswer(-3, "Fallback authentication mechanism selected.") },
        { "verifyFingerprintWithCustomPasswordFallbackAndEnterPasswordLabel", "[null, 'PIN']", "match", ok },
        { "verifyFingerprintWithCustomPasswordFallbackAndEnterPasswordLabel", "[null, 'PIN']", "nomatch", errorAnswer(-1, "Authentication failed.") },
        { "verifyFingerprintWithCustomPasswordFallbackAndEnterPasswordLabel", "[null, 'PIN']", "cancel", errorAnswer(-2, "Canceled by user.") },
        { "verifyFingerprintWithCustomPasswordFallbackAndEnterPasswordLabel", "[null, 'PIN']", "fallback", errorAnswer(-3, "Fallback authentication mechanism selected.") },
    };
    // Each case starts a fresh call, answers its prompt, checks that devicectl echoed the reply
    // and the prompt's reason, and only then reads the page's answer.
    for (const auto& c : cases) {
        startCall(*app, c.action, c.args);
        auto replied = biometry(*app, { c.reply });
        ASSERT_EQ(replied["answered"], c.reply) << c.action << " " << replied;
        EXPECT_EQ(replied["prompt"]["reason"], "Unlock access to the locked feature");
        EXPECT_EQ(answer(*app), c.expected) << c.action << " " << c.reply;
    }

    // The key chain's prompt has no fallback button; the label's prompt shows its title.
    startCall(*app, "verifyFingerprint", "[]");
    // The key chain's prompt has no fallback button, so devicectl fails and "failed" holds its
    // error text.
    EXPECT_NE(biometry(*app, { "fallback" }).value("failed", ""), "");
    // Called with no arguments, biometry reads the prompt without answering it, so the prompt is
    // still open for the cancel that follows.
    auto shown = biometry(*app, {})["prompt"];
    EXPECT_EQ(shown["kind"], "keychain");
    biometry(*app, { "cancel" });
    EXPECT_EQ(answer(*app)["status"], 9);
    // With an empty label the prompt offers neither a passcode nor a fallback button, and both
    // replies are refused until the prompt is cancelled.
    startCall(*app, "verifyFingerprintWithCustomPasswordFallbackAndEnterPasswordLabel", "[null, '']");
    EXPECT_EQ(biometry(*app, { "passcode" }).value("failed", ""), "devicectl: the prompt shown offers no passcode\n");
    EXPECT_EQ(biometry(*app, { "fallback" }).value("failed", ""), "devicectl: the prompt shown has no fallback button\n");
    biometry(*app, { "cancel" });
    EXPECT_EQ(answer(*app), errorAnswer(-2, "Canceled by user."));

    startCall(*app, "isAvailable", "[]");
    EXPECT_EQ(answer(*app), ok);
    startCall(*app, "didFingerprintDatabaseChange", "[]");
    EXPECT_EQ(answer(*app)["message"], false);
    // The change is reported once: true on the first query after enrolling, then false again.
    ASSERT_TRUE(biometry(*app, { "enrol" }).contains("enrolled"));
    startCall(*app, "didFingerprintDatabaseChange", "[]");
    EXPECT_EQ(answer(*app)["message"], true);
    startCall(*app, "didFingerprintDatabaseChange", "[]");
    EXPECT_EQ(answer(*app)["message"], false);
    biometry(*app, { "unenrol", "all" });
    startCall(*app, "isAvailable", "[]");
    // With every identity unenrolled, isAvailable answers with code -7 instead of success.
    EXPECT_EQ(answer(*app), errorAnswer(-7, "No identities are enrolled."));
    ASSERT_TRUE(app->quit());

    // The log is read after quit() so that it holds every line the app wrote.
    auto log = readFile(m_dir / "app.log");
    EXPECT_NE(log.find("Fingerprint or device passcode validated."), std::string::npos) << log;
    EXPECT_NE(log.find("Fingerprint or device passcode could not be validated. Status -128."), std::string::npos) << log;
}

// The prompt is drawn over the page, at both screen sizes, and taps on it answer: the sensor glyph
// counts as a match, the Cancel button as a cancel.
TEST_F(FingerprintRoadTest, PromptOverThePageAnsweredByTaps)
{
    for (auto [width, height] : { std::pair(320, 568), std::pair(375, 667) }) {
        auto app = startApp(width, height);
        startCall(*app, "verifyFingerprintWithCustomPasswordFallback", "[]");
        json prompt;
        // The prompt may not be up yet when the call starts. Up to 50 reads wait for it, and a
        // failed read also leaves it null.
        for (int i = 0; i < 50 && prompt.is_null(); ++i)
            prompt = biometry(*app, {})["prompt"];
        ASSERT_TRUE(prompt.is_object());
        ASSERT_EQ(prompt["controls"].size(), 3u) << prompt;

        fs::path shot = m_dir / ("prompt-" + std::to_string(width) + ".png");
        auto taken = app->devicectl({ "screenshot", shot.string() });
        ASSERT_EQ(taken.exitCode, 0) << taken.err;
        hybridtest::Picture picture(shot);
        ASSERT_TRUE(picture.valid());
        EXPECT_EQ(picture.width(), width);
        EXPECT_EQ(picture.height(), height);
        // The box is light in the middle of the screen; the page around it is dimmed.
        auto box = prompt["controls"][2]["frame"];
        // Frames are [x, y, width, height]. The pixel at the screen's centre column, 20 points
        // above the top of control 2 (the Cancel button), must lie inside the light box.
        hybridtest::Rgb inside = picture.at(width / 2, static_cast<int>(box[1].get<double>()) - 20);
        EXPECT_GT(inside.r, 230) << width;
        // A point 4 pixels in from the bottom-left corner is outside the box, so the dimmed page
        // must show there.
        hybridtest::Rgb corner = picture.at(4, height - 4);
        EXPECT_LT(corner.r, 200) << "the page is not dimmed at " << width;
        // The sensor's ridges lie where the glyph is, inside the box (views nested in the box are drawn
        // at their own place).
        auto glyph = prompt["controls"][0]["frame"];
        int ridges = 0;
        for (int y = glyph[1].get<int>(); y < glyph[1].get<int>() + glyph[3].get<int>(); ++y) {
            for (int x = glyph[0].get<int>(); x < glyph[0].get<int>() + glyph[2].get<int>(); ++x) {
                auto c = picture.at(x, y);
                // Counts strongly red pixels inside the glyph's frame. More than 100 of them shows
                // the ridges were drawn at the frame's own place.
                ridges += c.r > 200 && c.g < 150 && c.b < 170;
            }
        }
        EXPECT_GT(ridges, 100) << "no fingerprint glyph drawn at " << glyph;

        // Taps the frame's centre: a frame of [100, 200, 40, 60] gives a tap at (120, 230).
        auto tapAt = [&](const json& control) {
            auto f = control["frame"];
            double x = f[0].get<double>() + f[2].get<double>() / 2;
            double y = f[1].get<double>() + f[3].get<double>() / 2;
            return app->devicectl({ "tap", std::to_string(x), std::to_string(y) });
        };
        ASSERT_EQ(prompt["controls"][0]["answer"], "match");
        ASSERT_EQ(tapAt(prompt["controls"][0]).exitCode, 0);
        EXPECT_EQ(answer(*app), (json { { "status", 1 }, { "message", nullptr } }));

        startCall(*app, "verifyFingerprintWithCustomPasswordFallback", "[]");
        // Resetting to null makes the loop below wait for the new call's prompt instead of reusing
        // the old one.
        prompt = nullptr;
        for (int i = 0; i < 50 && prompt.is_null(); ++i)
            prompt = biometry(*app, {})["prompt"];
        ASSERT_EQ(prompt["controls"][2]["title"], "Cancel");
        ASSERT_EQ(tapAt(prompt["controls"][2]).exitCode, 0);
        EXPECT_EQ(answer(*app), errorAnswer(-2, "Canceled by user."));
        // After the cancel tap no prompt remains on screen.
        EXPECT_TRUE(biometry(*app, {})["prompt"].is_null());
        ASSERT_TRUE(app->quit());
    }
}
