#include "tests/e2e/app/AppProcess.h"
#include "tests/support/FileText.h"
#include "tests/support/QrCodePicture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using hybridtest::readFile;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// HYBRID_TRANSITION_FUZZ_SEED replays a run; HYBRID_TRANSITION_FUZZ_ROUNDS sets how many sequences it
// sends (a short round by default, for CI).
uint32_t fuzzSeed()
{
    if (const char* given = std::getenv("HYBRID_TRANSITION_FUZZ_SEED"))
        return static_cast<uint32_t>(std::strtoul(given, nullptr, 10));
    return static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count() % 4294967291u) | 1;
}

int fuzzRounds()
{
    if (const char* given = std::getenv("HYBRID_TRANSITION_FUZZ_ROUNDS"))
        return std::max(1, std::atoi(given));
    return 12;
}

// One page call as the test sees it. A call is void when the main page was loaded anew before its
// answer came: its callback went with the old page, so no answer can reach the page any more.
struct Call {
    std::string service;
    std::string action;
    json answers = json::array();
    bool isVoid { false };

    bool answersOnce() const
    {
        return service == "BarcodeScanner" || service == "TouchID" || service == "Encryptor";
    }
    bool answersNothing() const
    {
        return service == "InAppBrowser" && action != "open";
    }
    bool isVerify() const { return service == "TouchID" && action.starts_with("verify"); }
};

// The real app on the sample bundle, driven through devicectl with random sequences of screen changes.
class TransitionFuzz {
public:
    explicit TransitionFuzz(uint32_t seed)
        : m_seed(seed)
        , m_random(seed)
    {
        fs::create_directories(m_dir / "device");
        std::ofstream(m_dir / "device" / "settings.json") << R"({"openUrlMode": "log"})";
        m_app = std::make_unique<apptest::AppProcess>(fs::path(HYBRID_BINARY_DIR) / "bundle", m_dir / "device", m_dir / "app.log");
    }

    std::string where() const
    {
        return "HYBRID_TRANSITION_FUZZ_SEED=" + std::to_string(m_seed) + " sequence " + std::to_string(m_sequence) + "\nsteps:\n"
            + m_steps.str();
    }

    bool start()
    {
        return hybridtest::writeQrCode(m_dir / "code.png", "transition fuzz") && m_app->start() && m_app->waitForPage("index.html") && injectHelper();
    }

    // One random sequence of 4 to 14 steps at random gaps of 0 to 300 ms.
    void runSequence(int sequence)
    {
        m_sequence = sequence;
        m_steps.str({});
        const int steps = 4 + below(11);
        for (int i = 0; i < steps; ++i) {
            step();
            std::this_thread::sleep_for(std::chrono::milliseconds(below(301)));
        }
    }

    // Waits until nothing moves, then checks what the screens show against what the page was told,
    // takes every screen and prompt down, and checks that every call was answered as it should be.
    void settleAndCheck()
    {
        ASSERT_TRUE(m_app->running()) << "the app ended\n" << where() << tail();
        ASSERT_TRUE(settle()) << "the screens never came to rest\n" << where() << "\n" << m_views.dump() << tail();

        // Scanner: its screen is up exactly while a scan waits for its answer.
        const int scansWaiting = waiting("BarcodeScanner", false);
        const int voidScans = waiting("BarcodeScanner", true);
        const bool scanScreen = listed("ScanViewController");
        if (scansWaiting > 0) {
            EXPECT_TRUE(scanScreen) << scansWaiting << " scans wait for an answer with no scanning screen up\n" << where() << tail();
        }
        if (scanScreen) {
            EXPECT_GT(scansWaiting + voidScans, 0) << "a scanning screen is up that no scan waits for\n" << where() << tail();
        }
        EXPECT_LE(scansWaiting, 1) << "more than one scan waits\n" << where();

        // Fingerprint prompts: one shown or queued for every verification that waits.
        json sensor = devicectl({ "biometry" });
        const int promptsUp = sensor["prompt"].is_object() ? 1 + sensor["prompt"].value("waiting", 0) : 0;
        const int verifiesWaiting = waitingVerifies(false);
        EXPECT_LE(verifiesWaiting, promptsUp) << "a verification waits with no prompt\n" << where() << "\n" << sensor.dump();
        EXPECT_LE(promptsUp, verifiesWaiting + waitingVerifies(true)) << "a prompt is up that no call waits for\n" << where();

        takeDownPrompts();
        if (scanScreen) {
            ASSERT_NO_FATAL_FAILURE(tapBackOnScanScreen());
        }
        ASSERT_NO_FATAL_FAILURE(probeBrowser());

        ASSERT_TRUE(settle()) << where();
        EXPECT_EQ(m_views["screens"].size(), 1u) << "screens left behind\n" << where() << "\n" << m_views["screens"].dump();
        checkAnswers();

        auto cipher = m_app->eval("kestrin.call('Encryptor', 'encrypt', ['still here']).then(r => r.status)");
        EXPECT_EQ(cipher, std::optional<std::string>("1")) << "an ordinary call no longer answers\n" << where();
    }

private:
    int below(int n) { return static_cast<int>(m_random() % static_cast<uint32_t>(n)); }

    json devicectl(const std::vector<std::string>& args) const
    {
        auto out = m_app->devicectl(args);
        return out.exitCode == 0 ? json::parse(out.out, nullptr, false) : json { { "error", out.err } };
    }

    bool injectHelper()
    {
        return m_app->eval(readFile(fs::path(HYBRID_SOURCE_DIR) / "tests/e2e/transitions/transition-fuzz.js") + ";typeof transitionFuzz")
            == std::optional<std::string>("\"object\"");
    }

    void send(const std::string& service, const std::string& action, const json& args)
    {
        m_steps << "  call " << m_calls.size() << " " << service << "." << action << " " << args.dump() << "\n";
        auto index = m_app->eval("transitionFuzz.call(" + json(service).dump() + ", " + json(action).dump() + ", " + args.dump() + ")");
        ASSERT_TRUE(index) << where() << tail();
        ASSERT_EQ(json::parse(*index, nullptr, false), json(m_calls.size() - m_pageBase)) << where();
        m_calls.push_back(Call { service, action });
    }

    void control(const std::vector<std::string>& args)
    {
        std::string line;
        for (const auto& arg : args)
            line += " " + arg;
        m_steps << " devicectl" << line << "\n";
        m_app->devicectl(args);
    }

    void step()
    {
        static const char* const pages[] = { "browser-page.html", "browser-page.html?second", "index.html" };
        static const char* const options[] = { "", "hidden=yes", "location=no", "hidden=no,clearcache=yes" };
        static const char* const verifies[] = { "verifyFingerprint", "verifyFingerprintWithCustomPasswordFallback", "isAvailable" };
        const int kind = below(100);
        if (kind < 14)
            send("BarcodeScanner", "scan", json::array());
        else if (kind < 19)
            control({ "camera", "show", below(2) ? (m_dir / "code.png").string() : std::string("none") });
        else if (kind < 33)
            send("InAppBrowser", "open", { pages[below(3)], "_blank", options[below(4)] });
        else if (kind < 41)
            send("InAppBrowser", "show", json::array());
        else if (kind < 49)
            send("InAppBrowser", "hide", json::array());
        else if (kind < 58)
            send("InAppBrowser", "close", json::array());
        else if (kind < 70)
            control({ "tap", "18", "38" });
        else if (kind < 80)
            send("TouchID", verifies[below(3)], json::array());
        else if (kind < 92) {
            // Answer a prompt only when one may be up: devicectl waits some seconds for one otherwise.
            sync();
            if (waitingVerifies(false) > 0) {
                static const char* const answers[] = { "match", "nomatch", "cancel", "fallback" };
                control({ "biometry", answers[below(4)] });
            }
        } else if (kind < 97)
            send("Encryptor", "encrypt", { "x" });
        else
            reloadMainPage();
    }

    // The main web view loads its page anew: the browser closes, and the old page's callbacks are gone.
    void reloadMainPage()
    {
        sync();
        for (auto& call : m_calls)
            if (call.answers.empty() || call.service == "InAppBrowser")
                call.isVoid = true;
        const std::string mark = "index.html?load=" + std::to_string(++m_loads);
        m_steps << "  main page loads " << mark << "\n";
        auto asked = m_app->devicectl({ "eval", "setTimeout(function () { location.href = " + json(mark).dump() + "; }, 0); true" });
        ASSERT_EQ(asked.exitCode, 0) << "the page was not asked to load: " << asked.err << "\n" << where() << tail();
        // A plain expression, asked again and again: a script that awaits the load event can be left
        // waiting in the page that was just left, and its eval with it.
        const bool loaded = waitFor([&] {
            auto state = m_app->eval("document.readyState + ' ' + location.href");
            return state && state->starts_with("\"complete ") && state->find(mark) != std::string::npos;
        });
        ASSERT_TRUE(loaded) << "the main page never loaded: " << m_app->devicectl({ "eval", "document.readyState + ' ' + location.href" }).out << "\n"
                                              << where() << tail();
        ASSERT_TRUE(injectHelper()) << where();
        m_pageBase = m_calls.size();
    }

    // Reads the answers the page has received so far.
    void sync()
    {
        auto text = m_app->eval("transitionFuzz.calls()");
        json calls = text ? json::parse(*text, nullptr, false) : json();
        if (!calls.is_array())
            return;
        for (size_t i = 0; i < calls.size() && m_pageBase + i < m_calls.size(); ++i)
            m_calls[m_pageBase + i].answers = calls[i]["answers"];
    }

    int waiting(const std::string& service, bool isVoid) const
    {
        int count = 0;
        for (const auto& call : m_calls)
            count += call.service == service && call.isVoid == isVoid && call.answers.empty();
        return count;
    }
    int waitingVerifies(bool isVoid) const
    {
        int count = 0;
        for (const auto& call : m_calls)
            count += call.isVerify() && call.isVoid == isVoid && call.answers.empty();
        return count;
    }
    int answerCount() const
    {
        int count = 0;
        for (const auto& call : m_calls)
            count += static_cast<int>(call.answers.size());
        return count;
    }
    bool listed(const std::string& screenClass) const
    {
        for (const auto& screen : m_views.value("screens", json::array()))
            if (screen.value("class", "") == screenClass)
                return true;
        return false;
    }

    // At rest: no screen coming or going, no browser load under way, and neither the screens nor the
    // page's answers change across three looks in a row.
    bool settle()
    {
        auto end = std::chrono::steady_clock::now() + 30s;
        int calm = 0;
        std::string last;
        while (std::chrono::steady_clock::now() < end) {
            m_views = devicectl({ "views" });
            sync();
            bool moving = !m_views.contains("screens");
            for (const auto& screen : m_views.value("screens", json::array()))
                moving = moving || screen.value("beingPresented", false) || screen.value("beingDismissed", false);
            std::string now = m_views.value("screens", json()).dump() + "/" + std::to_string(answerCount());
            calm = (!moving && now == last) ? calm + 1 : 0;
            last = now;
            if (calm >= 3)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    template<typename F>
    bool waitFor(F condition)
    {
        auto end = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < end) {
            if (condition())
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    void takeDownPrompts()
    {
        for (int i = 0; i < 20 && devicectl({ "biometry" })["prompt"].is_object(); ++i)
            m_app->devicectl({ "biometry", "cancel" });
        EXPECT_TRUE(waitFor([&] {
            sync();
            return waitingVerifies(false) == 0;
        })) << "a cancelled prompt's call was never answered\n" << where();
    }

    void tapBackOnScanScreen()
    {
        m_steps << "  (check) back on the scanning screen\n";
        m_app->devicectl({ "tap", "18", "38" });
        ASSERT_TRUE(waitFor([&] {
            sync();
            m_views = devicectl({ "views" });
            return !listed("ScanViewController") && waiting("BarcodeScanner", false) == 0;
        })) << "the back arrow left the scanning screen up or the scan unanswered\n" << where() << tail();
    }

    size_t logSize() const { return readFile(m_dir / "app.log").size(); }
    bool logSince(size_t mark, const std::string& text) const
    {
        std::string log = readFile(m_dir / "app.log");
        return log.size() > mark && log.find(text, mark) != std::string::npos;
    }

    // What the browser plug-in believes, read from its answers to show and close, against what the
    // screens showed: on screen exactly when listed, and closed with one exit event.
    void probeBrowser()
    {
        m_steps << "  (check) browser show, then close\n";
        const bool wasListed = listed("HXQInAppBrowserNavigationController");
        size_t mark = logSize();
        send("InAppBrowser", "show", json::array());
        enum { Closed, OnScreen, OffScreen, Unknown } belief = Unknown;
        waitFor([&] {
            if (logSince(mark, "Tried to show IAB after it was closed."))
                belief = Closed;
            else if (logSince(mark, "Tried to show IAB while already shown"))
                belief = OnScreen;
            else {
                m_views = devicectl({ "views" });
                if (listed("HXQInAppBrowserNavigationController"))
                    belief = OffScreen;
            }
            return belief != Unknown;
        });
        ASSERT_NE(belief, Unknown) << "show neither refused nor brought the browser up\n" << where() << tail();
        EXPECT_EQ(wasListed, belief == OnScreen) << "the browser was " << (wasListed ? "" : "not ") << "on screen, but its plug-in "
                                                 << (belief == Closed ? "counted it closed" : belief == OnScreen ? "counted it on screen" : "counted it off screen")
                                                 << "\n" << where() << tail();

        sync();
        const int exitsBefore = exitEvents();
        mark = logSize();
        send("InAppBrowser", "close", json::array());
        if (belief == Closed) {
            EXPECT_TRUE(waitFor([&] { return logSince(mark, "IAB.close() called but it was already closed."); })) << where() << tail();
        } else {
            EXPECT_TRUE(waitFor([&] {
                sync();
                m_views = devicectl({ "views" });
                return exitEvents() == exitsBefore + 1 && !listed("HXQInAppBrowserNavigationController");
            })) << "close left the browser up or sent no exit event\n" << where() << tail();
        }
    }

    int exitEvents() const
    {
        int count = 0;
        for (const auto& call : m_calls)
            for (const auto& answer : call.answers)
                count += answer.value("kind", "") == "exit";
        return count;
    }

    void checkAnswers()
    {
        sync();
        for (size_t i = 0; i < m_calls.size(); ++i) {
            const Call& call = m_calls[i];
            const std::string name = "call " + std::to_string(i) + " " + call.service + "." + call.action + " answered " + call.answers.dump();
            if (call.answersNothing()) {
                EXPECT_TRUE(call.answers.empty()) << name << "\n" << where();
                continue;
            }
            if (call.answersOnce()) {
                if (!call.isVoid) {
                    EXPECT_EQ(call.answers.size(), 1u) << name << "\n" << where() << tail();
                }
                EXPECT_LE(call.answers.size(), 1u) << name << "\n" << where();
                continue;
            }
            // open: its own answer first (status 1, no message), then only events, the exit last.
            if (call.answers.empty()) {
                EXPECT_TRUE(call.isVoid) << name << "\n" << where() << tail();
                continue;
            }
            EXPECT_EQ(call.answers[0]["kind"], "none") << name << "\n" << where();
            EXPECT_EQ(call.answers[0]["status"], 1) << name << "\n" << where();
            for (size_t a = 1; a < call.answers.size(); ++a) {
                const std::string kind = call.answers[a].value("kind", "");
                EXPECT_NE(kind, "none") << "a second answer that is no event: " << name << "\n" << where();
                if (kind == "exit") {
                    EXPECT_EQ(a, call.answers.size() - 1) << "an answer after exit: " << name << "\n" << where();
                }
            }
        }
    }

    std::string tail() const
    {
        std::string log = readFile(m_dir / "app.log");
        return "\nlog tail:\n" + (log.size() > 3000 ? log.substr(log.size() - 3000) : log);
    }

    uint32_t m_seed;
    std::mt19937 m_random;
    hybridtest::TempDir m_dir;
    std::unique_ptr<apptest::AppProcess> m_app;
    std::vector<Call> m_calls;
    size_t m_pageBase { 0 };
    int m_loads { 0 };
    int m_sequence { 0 };
    std::ostringstream m_steps;
    json m_views;
};

}

// Random sequences of scans (with the camera showing a code or not), browser openings, showings,
// hidings and closings, fingerprint prompts, back taps, prompt answers and main-page loads, at random
// gaps. After each: every call that answers was answered exactly once and in order, the screens listed
// are those the plug-ins count as open, and an ordinary call still answers.
TEST(TransitionFuzz, EveryCallAnsweredOnceAndScreensMatchWhatPlugInsBelieve)
{
    const uint32_t seed = fuzzSeed();
    TransitionFuzz fuzz(seed);
    ASSERT_TRUE(fuzz.start()) << fuzz.where();
    const int rounds = fuzzRounds();
    for (int sequence = 0; sequence < rounds; ++sequence) {
        fuzz.runSequence(sequence);
        ASSERT_NO_FATAL_FAILURE(fuzz.settleAndCheck());
        if (::testing::Test::HasFailure())
            break;
    }
}
