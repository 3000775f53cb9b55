/*
 * Tests of the browser's injections: SetUp opens page.html hidden and waits for its load stop,
 * keeping the open call's callback identifier, and TearDown closes it and expects the exit on that
 * callback. The tests check what each kind of injection answers and what reaches the page, that
 * failing, forged or byte sources answer nothing, that a result nested too deep answers with an
 * error status, and that an App Store link goes to the system log while the page stays.
 */
#include "BrowserApp.h"

using namespace browsertest;

namespace {

class BrowserInjection : public BrowserApp {
protected:
    void SetUp() override
    {
        BrowserApp::SetUp();
        // The open call's value is its callback identifier, used as one of the forged references.
        openId = eval("browser('open', ['page.html', '_blank', 'hidden=yes'])").get<std::string>();
        // SetUp has just cleared the answers, so only this opening's load stop can satisfy the
        // wait.
        ASSERT_TRUE(waitForEvent("loadstop"));
    }
    void TearDown() override
    {
        call("close", json::array());
        EXPECT_TRUE(waitForEvent("exit")) << "the open call's callback still gets its exit";
    }

    size_t loadStarts() const
    {
        size_t count = 0;
        // Counts load starts over all answers; a test compares counts taken before and after to
        // show that no new load began.
        for (const auto& answer : answers())
            count += answer["message"].is_object() && answer["message"]["type"] == "loadstart";
        return count;
    }

    std::string openId;
};

json ok(json message)
{
    // An injection's answer as the page records it, with keep false.
    return { { "status", 1 }, { "message", std::move(message) }, { "keep", false } };
}

}

TEST_F(BrowserInjection, ScriptsAndStylesAnswerOnTheirCallbackThroughOneHiddenFrame)
{
    struct Case {
        const char* action;
        json source;
        json expected;
    };
    // Script code answers its value in a one-element array, with undefined turned into null; file
    // and style injections answer an empty array.
    const Case cases[] {
        { "injectScriptCode", "1 + 2", ok({ 3 }) },
        { "injectScriptCode", "undefined", ok({ nullptr }) },
        { "injectScriptCode", "({a: [1, 'x']})", ok({ { { "a", { 1, "x" } } } }) },
        { "injectScriptFile", "inject.js", ok(json::array()) },
        { "injectStyleCode", "p { color: rgb(1, 2, 3); }", ok(json::array()) },
        { "injectStyleFile", "inject.css", ok(json::array()) },
    };
    size_t startsBefore = loadStarts();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.source.dump());
        EXPECT_EQ(answerOf(inject(c.action, c.source)), c.expected);
    }
    EXPECT_EQ(inPage("window.injectedFile"), 1);
    EXPECT_EQ(inPage("getComputedStyle(document.querySelector('p')).color"), "rgb(1, 2, 3)");
    EXPECT_EQ(inPage("getComputedStyle(document.querySelector('h1')).color"), "rgb(0, 128, 0)");
    // After six injections the page holds exactly one iframe, the bridge frame, and it is not
    // displayed.
    EXPECT_EQ(inPage("[document.querySelectorAll('iframe').length, document.getElementById('_hxqIframeBridge').style.display]"),
        json({ 1, "none" }));
    EXPECT_EQ(loadStarts(), startsBefore) << "injecting starts no load of the browser's page";
}

TEST_F(BrowserInjection, AThrowingScriptAMissingFileAndNoSourceAnswerNothing)
{
    auto throwing = inject("injectScriptCode", "throw new Error('no')");
    auto missing = inject("injectScriptFile", "missing.js");
    // A null source, next to a script that throws and a file that does not exist.
    auto absent = inject("injectScriptCode", nullptr);
    // A later injection's answer comes after any answer of the earlier ones would have.
    EXPECT_EQ(inPage("'after'"), "after");
    // An extra wait beyond the ordering guarantee before checking that nothing arrived.
    hybridtest::pumpFor(500ms);
    // Null because answersOf reads a missing entry as null.
    EXPECT_TRUE(answersOf(throwing).is_null());
    EXPECT_TRUE(answersOf(missing).is_null());
    EXPECT_TRUE(answersOf(absent).is_null());
}

TEST_F(BrowserInjection, ForgedResultAddressesGetNoAnswerAndCannotTakeTheOpenCallback)
{
    // Pages that point the bridge frame at references of other forms, or at ones never injected
    // (the held callback of open among them), are answered nothing.
    for (const std::string& reference : { std::string("Other5"), std::string("InAppBrowser12345678901"), openId, std::string("InAppBrowser999999") }) {
        SCOPED_TRACE(reference);
        // An iframe whose source uses the bridge scheme with the reference as host and the
        // percent-encoded JSON array ["forged"] as path.
        std::string script = "(function(){var f=document.createElement('iframe');f.src='vaq-iab://" + reference
            + "/%5B%22forged%22%5D';document.body.appendChild(f);return 1})()";
        EXPECT_EQ(inPage(script), 1);
    }
    EXPECT_EQ(inPage("'after'"), "after");
    hybridtest::pumpFor(300ms);
    // No answer on any callback may carry the forged message.
    for (const auto& answer : answers())
        EXPECT_NE(answer["message"], json({ "forged" }));
    // The teardown's close still reaches the open callback with the exit.
}

TEST_F(BrowserInjection, AResultNestedTooDeepIsNotJson)
{
    // The page's own JSON.stringify hands back text nested 10,000 levels deep, once, to the next
    // injection (the first one's template has looked JSON.stringify up already).
    EXPECT_EQ(inPage("(function(){var s=JSON.stringify;JSON.stringify=function(){JSON.stringify=s;"
                     "return '['.repeat(10000)+']'.repeat(10000)};return 0})()"),
        0);
    // Status 8 with a null message, not kept.
    EXPECT_EQ(answerOf(inject("injectScriptCode", "1")), json({ { "status", 8 }, { "message", nullptr }, { "keep", false } }));
    EXPECT_EQ(inPage("2"), 2) << "the next result is read again";
}

TEST_F(BrowserInjection, AnAppStoreLinkGoesToTheSystemAndThePageStays)
{
    size_t startsBefore = loadStarts();
    EXPECT_EQ(inPage("(function(){var a=document.createElement('a');a.href='itms-apps://itunes.apple.com/app/id42';"
                     "document.body.appendChild(a);a.click();return 1})()"),
        1);
    // The device runs in log mode, so the system's handling of the link shows up as this log line.
    ASSERT_TRUE(waitForLogLine("Open URL: itms-apps://itunes.apple.com/app/id42"));
    // The browser's page is still page.html.
    EXPECT_EQ(inPage("location.pathname.split('/').pop()"), "page.html");
    EXPECT_EQ(loadStarts(), startsBefore);
}

TEST_F(BrowserInjection, AnInjectedStyleShowsOnScreen)
{
    call("show", json::array());
    // The screen must be up before its pixels are checked.
    ASSERT_TRUE(hybridtest::pumpUntil(headerShown, 10s));
    EXPECT_EQ(answerOf(inject("injectStyleCode", "body { background: rgb(255, 0, 255) !important; }")), ok(json::array()));
    ASSERT_TRUE(hybridtest::pumpUntil([] {
        hybridtest::Picture picture(screenshot());
        // The point must turn to the injected background colour.
        return picture.valid() && hybridtest::near(picture.at(200, 400), 255, 0, 255);
    }, 10s));
}

TEST_F(BrowserInjection, BytesAsTheSourceMakeNoJsonTextSoNothingRuns)
{
    for (const char* action : { "injectScriptCode", "injectStyleCode" }) {
        SCOPED_TRACE(action);
        // The source is an ArrayBuffer rather than text.
        std::string id = eval("inject('" + std::string(action) + "', new Uint8Array([49, 50]).buffer)").get<std::string>();
        // Evaluations reach the page in order: once a later one has answered, the first would have.
        EXPECT_EQ(inPage("'after'"), "after");
        EXPECT_EQ(answersOf(id), nullptr);
    }
    // Checked once after both actions, so neither the script nor the style injection may have
    // added a style element.
    EXPECT_EQ(inPage("document.querySelectorAll('style').length"), 0) << "no style element was added";
}
