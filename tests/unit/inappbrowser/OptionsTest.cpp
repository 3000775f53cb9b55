/*
 * Tests of reading the in-app browser's comma-separated options text into an options record. Each
 * case compares only the fields gathered into Seen, and its expected value is the defaults with
 * one or two fields changed through `with`, so a case states only what it changes. The cases cover
 * keys in any case, the boolean reading of values, blanks around names and values, repeated and
 * unknown keys, malformed pieces, and text options kept as written.
 */
#include "Plugins/inappbrowser/HXQInAppBrowserOptions.h"

#include <gtest/gtest.h>

namespace {

using Options = HXQInAppBrowserOptions;

// The options a case looks at, as one comparable value.
struct Seen {
    // The fields must stay in the same order as the brace lists in seen() and defaults, which fill
    // them by position.
    bool location, toolbar, hidden, clearcache;
    std::optional<std::string> closebuttoncaption, toolbarposition, presentationstyle;
    bool clearsessioncache;
    std::optional<std::string> transitionstyle;
    bool enableviewportscale, mediaplaybackrequiresuseraction, allowinlinemediaplayback, keyboarddisplayrequiresuseraction,
        suppressesincrementalrendering, disallowoverscroll;
    // The defaulted comparison checks every member, so one EXPECT covers a whole case.
    bool operator==(const Seen&) const = default;
};

// Copies the record's fields in Seen's declaration order; a field added to Seen needs its place
// here too.
Seen seen(const Options& o)
{
    return { o.location, o.toolbar, o.hidden, o.clearcache, o.closebuttoncaption, o.toolbarposition, o.presentationstyle,
        o.clearsessioncache, o.transitionstyle, o.enableviewportscale, o.mediaplaybackrequiresuseraction, o.allowinlinemediaplayback,
        o.keyboarddisplayrequiresuseraction, o.suppressesincrementalrendering, o.disallowoverscroll };
}

// Every option's default; the keyboard is the one flag shown only after a user action by default.
const Seen defaults { true, true, false, false, std::nullopt, "top", std::nullopt, false, std::nullopt, false, false, false, true, false,
    false };

// Starts from a copy of the defaults, so the expected value differs from them only in what the
// lambda sets.
Seen with(std::function<void(Seen&)> change)
{
    Seen s = defaults;
    change(s);
    return s;
}

}

TEST(BrowserOptions, ParsesTheOptionsTextAsFoundationWould)
{
    struct Case {
        const char* text;
        Seen expected;
    };
    // Values such as 0, 0.0, no and NO read as false, and 20 or -1.5 read as true. on and an empty
    // value leave the default. A blank before a key or before "=" makes the key unknown, so the
    // piece is ignored. A piece with a second "=", or with no "=", is dropped. Empty pieces are
    // skipped, and of two pieces with the same key the later one wins.
    const Case cases[] {
        { "", defaults },
        { "appName=Shop", defaults },
        { "keyboarddisplayrequiresuseraction=no", with([](Seen& s) { s.keyboarddisplayrequiresuseraction = false; }) },
        { "location=no", with([](Seen& s) { s.location = false; }) },
        { "location=NO", with([](Seen& s) { s.location = false; }) },
        { "Location=No", with([](Seen& s) { s.location = false; }) },
        { "location=0", with([](Seen& s) { s.location = false; }) },
        { "location=0.0", with([](Seen& s) { s.location = false; }) },
        { "location=1", defaults },
        { "location=yes", defaults },
        { "location=YES", defaults },
        { "hidden=true", with([](Seen& s) { s.hidden = true; }) },
        { "hidden=20", with([](Seen& s) { s.hidden = true; }) },
        { "hidden=-1.5", with([](Seen& s) { s.hidden = true; }) },
        { "hidden=false", defaults },
        { "hidden=on", defaults },
        { "hidden=", defaults },
        // Foundation's boolean reading of other text: blanks, a sign and zeros before Y, T or 1-9.
        { "hidden=  +007", with([](Seen& s) { s.hidden = true; }) },
        { "hidden=Yup", with([](Seen& s) { s.hidden = true; }) },
        { "hidden=t", with([](Seen& s) { s.hidden = true; }) },
        { "hidden=000", defaults },
        { " location=no", defaults },
        { "location =no", defaults },
        // A blank after "=" stays part of the value, which Foundation then reads as a boolean.
        { "location= no", with([](Seen& s) { s.location = false; }) },
        { "location= yes", defaults },
        { "closebuttoncaption=a=b", defaults },
        { "hidden", defaults },
        { ",,=,hidden=yes,", with([](Seen& s) { s.hidden = true; }) },
        { "toolbar=no,toolbar=yes", defaults },
        { "toolbar=yes,toolbar=no", with([](Seen& s) { s.toolbar = false; }) },
        { "closebuttoncaption=Close", with([](Seen& s) { s.closebuttoncaption = "Close"; }) },
        { "presentationstyle=PageSheet", with([](Seen& s) { s.presentationstyle = "PageSheet"; }) },
        { "toolbarposition=Top", with([](Seen& s) { s.toolbarposition = "Top"; }) },
        // Text options keep what the page wrote, also a number or yes/no.
        { "closebuttoncaption=1", with([](Seen& s) { s.closebuttoncaption = "1"; }) },
        { "closebuttoncaption=YES", with([](Seen& s) { s.closebuttoncaption = "YES"; }) },
        { "toolbarposition=", with([](Seen& s) { s.toolbarposition = ""; }) },
        { "location=no,appName=Shop,clearcache=yes", with([](Seen& s) {
             s.location = false;
             s.clearcache = true;
         }) },
    };
    // The trace names the options text, since the loop shares one failure line.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("options \"") + c.text + "\"");
        auto record = Options::parseOptions(c.text);
        // Even empty or unusable text gives a record holding the defaults, never null.
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(seen(*record) == c.expected);
    }
}

// LOCATION is matched like location, while the values of text options such as bottom and formsheet
// are kept in the case the page wrote them.
TEST(BrowserOptions, EveryOptionIsReachedByItsLowerCasedName)
{
    auto record = Options::parseOptions("LOCATION=no,toolbar=no,closebuttoncaption=X,toolbarposition=bottom,clearcache=yes,"
                                        "clearsessioncache=yes,presentationstyle=formsheet,transitionstyle=crossdissolve,"
                                        "enableviewportscale=yes,mediaplaybackrequiresuseraction=yes,allowinlinemediaplayback=yes,"
                                        "keyboarddisplayrequiresuseraction=no,suppressesincrementalrendering=yes,hidden=yes,"
                                        "disallowoverscroll=yes");
    EXPECT_FALSE(record->location);
    EXPECT_FALSE(record->toolbar);
    EXPECT_EQ(record->closebuttoncaption, "X");
    EXPECT_EQ(record->toolbarposition, "bottom");
    EXPECT_TRUE(record->clearcache);
    EXPECT_TRUE(record->clearsessioncache);
    EXPECT_EQ(record->presentationstyle, "formsheet");
    EXPECT_EQ(record->transitionstyle, "crossdissolve");
    EXPECT_TRUE(record->enableviewportscale);
    EXPECT_TRUE(record->mediaplaybackrequiresuseraction);
    EXPECT_TRUE(record->allowinlinemediaplayback);
    EXPECT_FALSE(record->keyboarddisplayrequiresuseraction);
    EXPECT_TRUE(record->suppressesincrementalrendering);
    EXPECT_TRUE(record->hidden);
    EXPECT_TRUE(record->disallowoverscroll);
}
