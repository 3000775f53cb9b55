/*
 * Tests the barcode scanner plugin's encode command from call to written picture. Each test opens
 * a device folder in a temporary directory, points the home directory at the scanner's container,
 * and attaches the plugin to RecordingServices, which keeps every answer. A call goes through
 * execute and its answer is awaited by pumping the main loop. The JPEG written in the container's
 * tmp folder is then decoded with the test helper to check its size, content and correction level.
 * Refusals, replacement of the file and failed writes are judged against the bytes of the earlier
 * picture.
 */
#include "Plugins/scanner/HXQBarcodeScanner.h"
#include "Plugins/scanner/HXQqrProcessor.h"
#include "QRFile.h"
#include "RecordingServices.h"
#include "kestrin/CallResult.h"
#include "kestrin/PluginCommand.h"
#include "kestrin/ShellServices.h"
#include "platform/device/DeviceFolder.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/LoopPump.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using kestrin::CallResult;
using kestrin::PluginCommand;
using kestrin::ResultStatus;
using nlohmann::json;

namespace {

using scannertest::RecordingServices;

std::string longText(size_t length)
{
    std::string text;
    // Cycles through 36 characters, so text of any length is plain ASCII with one byte per
    // character.
    for (size_t i = 0; i < length; ++i)
        text += "0123456789abcdefghijklmnopqrstuvwxyz"[i % 36];
    return text;
}

std::optional<std::string> fileBytes(const fs::path& path)
{
    // Used to compare the picture's bytes before and after a refused call.
    return platform::FileManager::contentsAtPath(path);
}

class EncodeTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets its own device folder under a fresh temporary directory, so pictures from
        // earlier tests never show.
        auto device = platform::DeviceFolder::open(m_dir / "device");
        ASSERT_TRUE(device) << device.error();
        m_device = *device;
        // Set before attach so the picture lands under this container's tmp folder, where
        // picture() looks for it.
        platform::DeviceFolder::setCurrent(m_device);
        platform::FileManager::setHomeDirectory(m_device->containerFor("com.example.scanner").root());
        m_plugin->attach(m_services);
    }
    void TearDown() override
    {
        // Reset so these process-wide settings do not outlive the temporary directory into later
        // tests.
        platform::DeviceFolder::setCurrent(nullptr);
        platform::FileManager::setHomeDirectory({});
    }

    fs::path tmp() const { return m_device->containerFor("com.example.scanner").tmp(); }
    fs::path picture() const { return tmp() / "tmpqrcode.jpeg"; }

    // Sends one `encode` call and returns its callback identifier; nothing is answered inside the call
    // unless the argument list is empty.
    std::string send(json args)
    {
        // A new callback reference for each call, so answers can be matched to their calls.
        const std::string callbackRef = "BarcodeScanner" + std::to_string(++m_calls);
        const size_t before = m_services->answers.size();
        EXPECT_TRUE(m_plugin->execute("encode", PluginCommand(callbackRef, "HXQBarcodeScanner", "encode", args)));
        // Only an empty argument list is answered synchronously; any other answer that arrives
        // inside execute fails here.
        if (!args.empty()) {
            EXPECT_EQ(m_services->answers.size(), before) << "the answer came inside the encode call";
        }
        return callbackRef;
    }

    // One `encode` call and its single answer.
    RecordingServices::Answer encode(json args)
    {
        const size_t before = m_services->answers.size();
        const auto callbackRef = send(std::move(args));
        EXPECT_TRUE(hybridtest::pumpUntil([&] { return m_services->answers.size() > before; }));
        EXPECT_EQ(m_services->answers.size(), before + 1);
        // On timeout a NoResult answer with an empty reference is returned, so callers fail their
        // own checks instead of reading past the end.
        if (m_services->answers.size() <= before)
            return { CallResult::statusResult(ResultStatus::NoResult), "" };
        auto answer = m_services->answers.back();
        EXPECT_EQ(answer.callbackRef, callbackRef);
        EXPECT_EQ(answer.result.status(), ResultStatus::Ok);
        // A final answer: the callback is not kept for further results.
        EXPECT_FALSE(answer.result.holdCallback());
        return answer;
    }

    // Every successful call answers with the same format and the fixed path of the one picture.
    json imageAnswer() const { return { { "format", "QR_CODE" }, { "file", picture().string() } }; }

    hybridtest::TempDir m_dir;
    std::shared_ptr<platform::DeviceFolder> m_device;
    std::shared_ptr<RecordingServices> m_services = std::make_shared<RecordingServices>();
    std::shared_ptr<HXQBarcodeScanner> m_plugin = std::make_shared<HXQBarcodeScanner>();
    int m_calls = 0;
};

}

// Each text becomes a 300 × 300 JPEG in the container's tmp/ that decodes back to exactly its bytes
// at level L; no text (or an argument that holds none) gives a blank picture with the same answer.
TEST_F(EncodeTest, TextsBecomeA300PictureThatDecodesBackAtLevelL)
{
    // The tests treat 2953 bytes as the longest text that fits; 2954 is refused in a later test.
    const std::string longest = longText(2953);
    const struct {
        const char* name;
        json args;
        std::optional<std::string> payload;
    } cases[] = {
        { "abc", json::array({ { { "data", "abc" } } }), "abc" },
        { "empty object", json::array({ json::object() }), std::nullopt },
        { "UTF-8", json::array({ { { "data", "扫一扫 ✓" } } }), "扫一扫 ✓" },
        { "NUL byte", json::array({ { { "data", std::string("a\0b", 3) } } }), std::string("a\0b", 3) },
        { "longest text that fits", json::array({ { { "data", longest } } }), longest },
        { "argument not an object", json::array({ "abc" }), std::nullopt },
        { "data not text", json::array({ { { "data", 42 } } }), std::nullopt },
        { "empty text", json::array({ { { "data", "" } } }), std::nullopt },
        { "extra arguments", json::array({ { { "data", "abc" } }, 5, "x" }), "abc" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = encode(c.args);
        EXPECT_EQ(answer.result.message(), imageAnswer());
        ASSERT_TRUE(fs::path(picture()).is_absolute());
        auto decoded = scannertest::decodeJPEGFile(picture());
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, 300);
        EXPECT_EQ(decoded->height, 300);
        EXPECT_EQ(decoded->bytes, c.payload);
        // Version 40 comes out at 1.6 pixels per module: only a module-by-module read finds it.
        EXPECT_EQ(decoded->readAtModuleCentres, c.payload == longest);
        if (c.payload) {
            EXPECT_EQ(decoded->ecLevel, "L");
        } else {
            // 250 and above leaves room for JPEG noise while still meaning white.
            EXPECT_TRUE(std::all_of(decoded->grey.begin(), decoded->grey.end(), [](uint8_t v) { return v >= 250; }))
                << "a picture with nothing drawn in it is white";
        }
    }
}

// Only the whole part of the Foundation version counts: 1047.2 and 1047.25 keep the default level.
TEST_F(EncodeTest, CorrectionLevelLOnlyFromFoundationVersion1048)
{
    const std::pair<double, const char*> cases[] = { { 1047.2, "M" }, { 1047.25, "M" }, { 1048, "L" }, { 1556, "L" } };
    for (auto [version, level] : cases) {
        SCOPED_TRACE(version);
        // The settings are updated before each call, so the plugin reads the new version when it
        // encodes.
        ASSERT_TRUE(m_device->settings().update({ { "foundationVersion", version } }));
        EXPECT_EQ(encode(json::array({ { { "data", "abc" } } })).result.message(), imageAnswer());
        auto decoded = scannertest::decodeJPEGFile(picture());
        ASSERT_TRUE(decoded && decoded->bytes);
        EXPECT_EQ(*decoded->bytes, "abc");
        EXPECT_EQ(decoded->ecLevel, level);
    }
}

TEST_F(EncodeTest, NoArgumentsIsRefusedAtOnceAndWritesNothing)
{
    // An empty array is answered inside execute with status Ok and a text message, not an error
    // status.
    const auto callbackRef = send(json::array());
    ASSERT_EQ(m_services->answers.size(), 1u);
    EXPECT_EQ(m_services->answers[0].callbackRef, callbackRef);
    EXPECT_EQ(m_services->answers[0].result.status(), ResultStatus::Ok);
    EXPECT_EQ(m_services->answers[0].result.message(), json("Too few arguments!"));
    // 50 ms of pumping shows that no second answer and no picture follow later.
    hybridtest::pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(m_services->answers.size(), 1u);
    EXPECT_FALSE(fs::exists(picture()));
}

// Two calls in a row each answer their own callback with the one path; the later picture stays.
TEST_F(EncodeTest, ALaterCallReplacesTheFile)
{
    // Both calls are sent before any pumping, so the two encodes are in flight together; their
    // answers must still come in call order.
    const auto first = send(json::array({ { { "data", "first" } } }));
    const auto second = send(json::array({ { { "data", "second" } } }));
    ASSERT_TRUE(hybridtest::pumpUntil([&] { return m_services->answers.size() == 2; }));
    EXPECT_EQ(m_services->answers[0].callbackRef, first);
    EXPECT_EQ(m_services->answers[1].callbackRef, second);
    EXPECT_EQ(m_services->answers[0].result.message(), imageAnswer());
    EXPECT_EQ(m_services->answers[1].result.message(), imageAnswer());
    auto decoded = scannertest::decodeJPEGFile(picture());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->bytes, "second");
}

// A text that no QR code can hold is refused with the reason, and the earlier file stays as it was.
TEST_F(EncodeTest, TextTooLongForAnyCodeIsRefusedAndLeavesTheEarlierFile)
{
    encode(json::array({ { { "data", "earlier" } } }));
    const auto earlier = fileBytes(picture());
    ASSERT_TRUE(earlier);

    // One byte more than the longest case that fits, and the message must name that size.
    auto answer = encode(json::array({ { { "data", longText(2954) } } }));
    ASSERT_TRUE(answer.result.message() && answer.result.message()->is_string());
    const auto message = answer.result.message()->get<std::string>();
    EXPECT_NE(message.find("too long"), std::string::npos) << message;
    EXPECT_NE(message.find("2954 bytes"), std::string::npos) << message;
    EXPECT_EQ(fileBytes(picture()), earlier);
}

// A write that fails (the storage is full, or tmp/ cannot be written) is refused and the earlier
// file is left untouched, with no half-written file beside it.
TEST_F(EncodeTest, FailedWriteIsRefusedAndLeavesTheEarlierFile)
{
    encode(json::array({ { { "data", "earlier" } } }));
    const auto earlier = fileBytes(picture());
    ASSERT_TRUE(earlier);

    auto refusedWrite = [&](const char* text) {
        auto answer = encode(json::array({ { { "data", text } } }));
        ASSERT_TRUE(answer.result.message() && answer.result.message()->is_string());
        EXPECT_TRUE(answer.result.message()->get<std::string>().starts_with("The QR code image could not be written: "))
            << *answer.result.message();
        EXPECT_EQ(fileBytes(picture()), earlier);
        // Exactly one entry in tmp/ means only the earlier picture is there, with no temporary
        // file left from the failed write.
        EXPECT_EQ(std::distance(fs::directory_iterator(tmp()), fs::directory_iterator()), 1) << "a temporary file was left";
    };

    {
        SCOPED_TRACE("storage full");
        // RLIMIT_FSIZE makes any write past 512 bytes fail, as a full disk would. SIGXFSZ is
        // ignored so the process gets a write error instead of being killed.
        struct rlimit old {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = 512;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        refusedWrite("storage full");
        // Limit and handler are restored before the next case, since both apply to the whole
        // process.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
    if (geteuid() != 0) { // the superuser writes into any folder
        SCOPED_TRACE("tmp/ not writable");
        // 0500 leaves tmp/ readable and searchable but not writable for its owner, so creating a
        // file there fails.
        ASSERT_EQ(chmod(tmp().c_str(), 0500), 0);
        refusedWrite("read-only folder");
        chmod(tmp().c_str(), 0700);
    }
    // A last call that succeeds shows the failed writes left the plugin able to write again.
    EXPECT_EQ(encode(json::array({ { { "data", "later" } } })).result.message(), imageAnswer());
}
