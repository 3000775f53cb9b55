/*
 * Starts the bundled app in a process of its own, with its device folder and log in a temporary
 * directory, and waits for the sample page. It drives the page's BarcodeScanner encode call
 * through eval, parses each answer as JSON and decodes the JPEG it names to compare width and
 * bytes with the text sent. A call without arguments must give its error reply. Then a script
 * clicks the card's encode button and polls every 20 ms, for up to 15 s, until the image has
 * loaded.
 */
#include "tests/e2e/app/AppProcess.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"
#include "tests/unit/scanner/QRFile.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using hybridtest::readFile;
using nlohmann::json;

// The page's encode answers with the absolute path of a JPEG in the app container's tmp/ that decodes
// back to the page's text; the sample page's QR card shows that picture.
TEST(EncodeRoadTest, PageGetsAPictureThatDecodesBackAndTheCardShowsIt)
{
    hybridtest::TempDir dir;
    apptest::AppProcess app(fs::path(HYBRID_BINARY_DIR) / "bundle", dir / "device", dir / "app.log");
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForPage("/Documents/www/index.html")) << readFile(dir / "app.log");

    // Every encode writes this one path, so each decode reads the picture of the call just made.
    const fs::path expected = dir / "device/containers/com.example.hybriddemo/tmp/tmpqrcode.jpeg";
    // Each pair is the JavaScript literal put into the page and the bytes it must decode to; the
    // second keeps an inner NUL, hence the explicit length of 3.
    const std::pair<const char*, std::string> texts[] = {
        { "'扫一扫 ✓ https://example.com/?q=1'", "扫一扫 ✓ https://example.com/?q=1" },
        { "'a\\u0000b'", std::string("a\0b", 3) },
    };
    for (const auto& [literal, text] : texts) {
        SCOPED_TRACE(literal);
        auto answer = app.eval(std::string("kestrin.call('BarcodeScanner', 'encode', [{ data: ") + literal + " }])");
        ASSERT_TRUE(answer);
        auto parsed = json::parse(*answer);
        EXPECT_EQ(parsed["status"], 1);
        EXPECT_EQ(parsed["message"], json({ { "format", "QR_CODE" }, { "file", expected.string() } })) << *answer;
        auto decoded = scannertest::decodeJPEGFile(expected);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, 300);
        EXPECT_EQ(decoded->bytes, text);
    }
    // Compared as exact text, so the reply's key order matters too.
    EXPECT_EQ(app.eval("kestrin.call('BarcodeScanner', 'encode', [])"), R"({"message":"Too few arguments!","status":1})");

    // The card's encode button: its answer line, then the picture loaded from the answered file.
    auto shown = app.eval(
        "document.getElementById('qrText').value = 'card text';"
        "new Promise(function (done) {"
        "  var card = document.querySelector('[data-service=BarcodeScanner]');"
        "  var image = document.getElementById('qrImage');"
        "  card.querySelector('button[data-action=encode]').click();"
        "  var started = Date.now();"
        "  var timer = setInterval(function () {"
        "    if (Date.now() - started > 15000) { clearInterval(timer); done('the picture did not load'); }"
        "    if (!image.hidden && image.complete && image.naturalWidth > 0) {"
        "      clearInterval(timer);"
        "      done([image.naturalWidth, image.naturalHeight, image.getBoundingClientRect().width > 0]);"
        "    }"
        "  }, 20);"
        "})");
    // Natural size 300 x 300, the same side as the decoded file, and a nonzero laid-out width
    // shows the image is displayed.
    EXPECT_EQ(shown, "[300,300,true]");
    // Decoding the shared path again shows that the button's encode overwrote it with the
    // text-field value.
    auto decoded = scannertest::decodeJPEGFile(expected);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->bytes, "card text");
    EXPECT_TRUE(app.quit());
}
