#pragma once

#include "platform/foundation/Url.h"
#include "platform/webkit/NavigationType.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Where a navigation that a web view is asked about will load.
enum class LoadTarget { TopLevel, Frame };

// What a web view knows about a navigation when WebKitGTK asks whether it may start. WebKitGTK does
// not say which frame a navigation is for, so only facts that no page script can forge go in: the
// view's own loads, the main frame's history, and activations that the main frame's own isolated
// script saw (a link or a form of the top-level document aiming at that document).
struct NavigationFacts {
    NavigationType type { NavigationType::Other };
    std::string uri;
    // Started through the view's own API (a load request, the address of a new-window link).
    bool ownLoad { false };
    // The main frame's address now, and its addresses one step back and forward in its history.
    std::string currentUri;
    std::optional<std::string> backUri;
    std::optional<std::string> forwardUri;
    // A settled, uncancelled link click or form submission of the top-level document for `uri`.
    bool mainFrameActivation { false };
};

// Decides top-level against frame. A navigation with no such fact counts as a frame load: when the
// main frame turns out to load it after all, the web view sees that for certain (the main resource's
// response, or the commit) and asks again as a top-level load before the page hears of its end. The
// opposite mistake could not be mended, since a top-level question has effects (a load start, a new
// current address) that a frame load must not have.
class NavigationClassifier {
public:
    static LoadTarget classify(const NavigationFacts& facts);

    // The URL of an address WebKit hands over. WebKit leaves some characters unescaped (a blank in a
    // data: address); those are escaped so that the load can still be asked about. Absent when the
    // address cannot be read even so: such a load is refused.
    static std::optional<Url> readableUrl(std::string_view uri);
};

// Link clicks and form submissions of the top-level document, as its isolated script reports them:
// each as it is dispatched, then, once the event's dispatch is over (a task later), whether the page
// cancelled it. A navigation that matches a report still being dispatched waits for the outcome.
class MainFrameActivations {
public:
    enum class Kind { Link, Form };

    void record(uint64_t id, Kind kind, std::string uri);
    // Whether a report for this navigation is still being dispatched.
    bool pending(NavigationType type, const std::string& uri) const;
    // The outcome of a batch of reports: each id with whether the page cancelled it.
    void settle(const std::vector<std::pair<uint64_t, bool>>& outcomes);
    // Takes the first settled, uncancelled report for this navigation.
    bool consume(NavigationType type, const std::string& uri);
    // Settled reports that no navigation took came to nothing (a script address, a download).
    void dropSettled();
    void clear() { m_reports.clear(); }

private:
    struct Report {
        uint64_t id;
        Kind kind;
        std::string uri;
        bool settled { false };
        bool cancelled { false };
    };
    static bool matches(const Report& report, NavigationType type, const std::string& uri);

    std::deque<Report> m_reports;
};

}
