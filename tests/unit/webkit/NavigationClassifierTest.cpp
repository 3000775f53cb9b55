/*
 * Tests NavigationClassifier, which decides from NavigationFacts whether a load belongs to the
 * top-level document or to a frame and turns WebKit's address strings into URLs. Also tests
 * MainFrameActivations, which records main-frame link and form reports by id, settles them with a
 * flag per id, and lets each settled report that is not flagged be taken by a single matching
 * navigation. Every case is built from the same four fixed addresses.
 */
#include "platform/webkit/NavigationClassifier.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

const std::string page = "https://example.org/page.html";
const std::string earlier = "https://example.org/earlier.html";
const std::string next = "https://example.org/next.html";
const std::string inner = "https://example.org/inner.html";

// Every fact set shows page as the current address; other fields keep their defaults unless a case
// changes them.
NavigationFacts facts(NavigationType type, std::string uri)
{
    NavigationFacts out;
    out.type = type;
    out.uri = std::move(uri);
    out.currentUri = page;
    return out;
}

}

// The cases show top level only for the view's own loads, clicks and submissions with a main-frame
// activation, back or forward to a listed history address other than the current page, and reloads
// of the current page; resubmissions and script loads are always frame loads.
TEST(NavigationClassifier, OnlyFactsNoPageCanForgePlaceALoadInTheMainFrame)
{
    struct Case {
        const char* name;
        NavigationFacts facts;
        LoadTarget expected;
    };
    auto withActivation = [](NavigationFacts f) { f.mainFrameActivation = true; return f; };
    auto own = [](NavigationFacts f) { f.ownLoad = true; return f; };
    auto history = [](NavigationFacts f, std::optional<std::string> back, std::optional<std::string> forward) {
        f.backUri = std::move(back);
        f.forwardUri = std::move(forward);
        return f;
    };
    const Case cases[] {
        { "the view's own load", own(facts(NavigationType::Other, next)), LoadTarget::TopLevel },
        { "the view's own load of the address a frame shows", own(facts(NavigationType::Other, inner)), LoadTarget::TopLevel },
        { "a link click of the top-level document", withActivation(facts(NavigationType::LinkClicked, next)), LoadTarget::TopLevel },
        { "a link click no report of the top-level document names (a frame's)", facts(NavigationType::LinkClicked, next),
            LoadTarget::Frame },
        { "a form submission of the top-level document", withActivation(facts(NavigationType::FormSubmitted, next)),
            LoadTarget::TopLevel },
        { "a form submission inside a frame", facts(NavigationType::FormSubmitted, next), LoadTarget::Frame },
        { "a resubmission", withActivation(facts(NavigationType::FormResubmitted, next)), LoadTarget::Frame },
        { "a script setting an address, or a frame's source", facts(NavigationType::Other, inner), LoadTarget::Frame },
        { "a script setting the address the page shows", facts(NavigationType::Other, page), LoadTarget::Frame },
        { "back to the main frame's previous page", history(facts(NavigationType::BackForward, earlier), earlier, std::nullopt),
            LoadTarget::TopLevel },
        { "forward to the main frame's next page", history(facts(NavigationType::BackForward, next), earlier, next),
            LoadTarget::TopLevel },
        { "back inside a frame: the entry keeps the main frame's address",
            history(facts(NavigationType::BackForward, inner), page, std::nullopt), LoadTarget::Frame },
        { "a frame going back to the address the main page shows", history(facts(NavigationType::BackForward, page), page, std::nullopt),
            LoadTarget::Frame },
        { "back with no history", facts(NavigationType::BackForward, earlier), LoadTarget::Frame },
        { "a reload of the page", facts(NavigationType::Reload, page), LoadTarget::TopLevel },
        { "a frame's reload", facts(NavigationType::Reload, inner), LoadTarget::Frame },
    };
    for (const auto& c : cases)
        EXPECT_EQ(NavigationClassifier::classify(c.facts), c.expected) << c.name;

    // With both addresses empty they are equal, yet the reload is still treated as a frame load.
    NavigationFacts blank = facts(NavigationType::Reload, "");
    blank.currentUri.clear();
    EXPECT_EQ(NavigationClassifier::classify(blank), LoadTarget::Frame) << "no page yet: nothing to reload";
}

// Spaces become %20 and non-ASCII bytes are percent-encoded one at a time; empty input, text
// without a scheme, and an unclosed IPv6 bracket give no URL.
TEST(NavigationClassifier, AddressesWebKitLeavesUnescapedAreReadAndUnreadableOnesAreNot)
{
    struct Case {
        const char* uri;
        std::optional<std::string> expected;
    };
    const Case cases[] {
        { "https://example.org/a?b=c#d", "https://example.org/a?b=c#d" },
        { "data:text/html,hello world", "data:text/html,hello%20world" },
        { "file:///tmp/a b.html", "file:///tmp/a%20b.html" },
        { "https://example.org/\xC3\xA9t\xC3\xA9", "https://example.org/%C3%A9t%C3%A9" },
        { "", std::nullopt },
        { "no scheme at all", std::nullopt },
        { "http://[::1", std::nullopt },
    };
    for (const auto& c : cases) {
        auto url = NavigationClassifier::readableUrl(c.uri);
        // Maps the result to an optional string so one comparison covers both a URL and no URL.
        EXPECT_EQ(url ? std::optional<std::string>(url->absoluteString()) : std::nullopt, c.expected) << c.uri;
    }
}

TEST(MainFrameActivations, ANavigationWaitsForItsReportAndTakesItOnlyWhenThePageLetItGo)
{
    MainFrameActivations reports;
    reports.record(1, MainFrameActivations::Kind::Link, next);
    reports.record(2, MainFrameActivations::Kind::Form, earlier);
    EXPECT_TRUE(reports.pending(NavigationType::LinkClicked, next));
    EXPECT_FALSE(reports.pending(NavigationType::FormSubmitted, next)) << "a link report matches link clicks only";
    EXPECT_FALSE(reports.pending(NavigationType::Other, next)) << "a script's address is nobody's click";
    // A report is pending before it is settled but cannot yet be taken.
    EXPECT_FALSE(reports.consume(NavigationType::LinkClicked, next)) << "not settled yet";

    // Id 2 is settled with true, which the message below reads as the page cancelling; id 1 with
    // false can be taken once.
    reports.settle({ { 1, false }, { 2, true } });
    EXPECT_FALSE(reports.pending(NavigationType::LinkClicked, next));
    EXPECT_FALSE(reports.consume(NavigationType::FormSubmitted, earlier)) << "the page cancelled the submission";
    EXPECT_TRUE(reports.consume(NavigationType::LinkClicked, next));
    EXPECT_FALSE(reports.consume(NavigationType::LinkClicked, next)) << "one report, one navigation";
}

TEST(MainFrameActivations, ReportsNoNavigationTookAreDroppedOnceSettled)
{
    MainFrameActivations reports;
    reports.record(1, MainFrameActivations::Kind::Link, next);
    reports.record(2, MainFrameActivations::Kind::Link, next);
    reports.settle({ { 1, false } });
    // Removes the settled report that no navigation took; the unsettled id 2 stays and can still
    // be taken after it is settled.
    reports.dropSettled();
    EXPECT_FALSE(reports.consume(NavigationType::LinkClicked, next)) << "the settled report went";
    EXPECT_TRUE(reports.pending(NavigationType::LinkClicked, next)) << "the unsettled one stays";
    reports.settle({ { 2, false } });
    EXPECT_TRUE(reports.consume(NavigationType::LinkClicked, next));
}
