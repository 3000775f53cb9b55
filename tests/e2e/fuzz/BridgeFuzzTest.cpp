#include "tests/e2e/app/AppProcess.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using hybridtest::readFile;
using nlohmann::json;

namespace {

// HYBRID_BRIDGE_FUZZ_SEED replays a run; otherwise each run sends other calls.
uint32_t fuzzSeed()
{
    if (const char* given = std::getenv("HYBRID_BRIDGE_FUZZ_SEED"))
        return static_cast<uint32_t>(std::strtoul(given, nullptr, 10));
    return static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count() % 4294967291u) | 1;
}

}

// Thousands of random calls from the sample page, over every service and action it has a button for
// (and unknown ones), with every kind of argument: numbers, text with lone surrogates and NULs, bytes,
// nesting, huge values, plus raw messages that skip the page API. The app lives through them (in the
// sanitizer build: with no report, which would end it) and then answers ordinary calls correctly.
TEST(BridgeFuzz, AppSurvivesRandomPageCallsAndStillAnswers)
{
    hybridtest::TempDir dir;
    // "log": a call that opens an address outside the app must not reach the host's browser.
    fs::create_directories(dir / "device");
    std::ofstream(dir / "device" / "settings.json") << R"({"openUrlMode": "log"})";
    apptest::AppProcess app(fs::path(HYBRID_BINARY_DIR) / "bundle", dir / "device", dir / "app.log");
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForPage("index.html")) << readFile(dir / "app.log");
    ASSERT_TRUE(app.eval(readFile(fs::path(HYBRID_SOURCE_DIR) / "tests/e2e/fuzz/bridge-fuzz.js") + ";typeof bridgeFuzz"));

    const uint32_t seed = fuzzSeed();
    constexpr int rounds = 6, callsPerRound = 500;
    int answered = 0;
    for (int round = 0; round < rounds; ++round) {
        const uint32_t roundSeed = seed + static_cast<uint32_t>(round) * 7919u;
        auto result = app.eval("bridgeFuzz(" + std::to_string(roundSeed) + ", " + std::to_string(callsPerRound) + ")");
        ASSERT_TRUE(app.running()) << "the app ended in round " << round << " (HYBRID_BRIDGE_FUZZ_SEED=" << seed << ")\n"
                                   << readFile(dir / "app.log").substr(0, 4000);
        ASSERT_TRUE(result) << "round " << round << " gave no result (HYBRID_BRIDGE_FUZZ_SEED=" << seed << ")";
        auto counts = json::parse(*result, nullptr, false);
        ASSERT_TRUE(counts.is_object()) << *result;
        EXPECT_EQ(counts.value("sent", 0), callsPerRound);
        answered += counts.value("answered", 0);
        // Every call is answered (lone surrogates and nesting deeper than the bridge reads included)
        // except those that wait for the user or have nothing to answer: a prompt or a screen, which
        // also holds up the fingerprint calls queued behind it, the cache clearing (it answers nothing)
        // and a browser's controls while no browser is open.
        // Held in a variable: items() of a temporary would outlive it.
        const json waiting = counts.value("waiting", json::object());
        for (const auto& [key, count] : waiting.items()) {
            const bool mayWait = key.starts_with("TouchID.") || key.starts_with("InAppBrowser.") || key == "BarcodeScanner.scan"
                || key == "Cache.removeWebviewCache";
            EXPECT_TRUE(mayWait) << count << " calls of " << key << " unanswered (HYBRID_BRIDGE_FUZZ_SEED=" << seed << ")";
        }
    }
    EXPECT_GT(answered, rounds * callsPerRound / 2) << "HYBRID_BRIDGE_FUZZ_SEED=" << seed;

    // Ordinary calls still get the right answers.
    auto cipher = app.eval("kestrin.call('Encryptor', 'encrypt', ['still here']).then(r => r.message)");
    ASSERT_TRUE(cipher && cipher->size() > 2 && cipher->front() == '"') << (cipher ? *cipher : "(no answer)");
    EXPECT_EQ(app.eval("kestrin.call('Encryptor', 'decrypt', [" + *cipher + "]).then(r => [r.status, r.message])"),
        R"([1,"still here"])");
    EXPECT_EQ(app.eval("kestrin.call('NoSuchService', 'x', []).then(r => r.status)"), "2");
    ASSERT_TRUE(app.quit()) << "HYBRID_BRIDGE_FUZZ_SEED=" << seed;
}
