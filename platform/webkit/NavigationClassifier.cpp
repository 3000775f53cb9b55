#include "platform/webkit/NavigationClassifier.h"

#include <algorithm>

namespace platform {

LoadTarget NavigationClassifier::classify(const NavigationFacts& facts)
{
    if (facts.ownLoad)
        return LoadTarget::TopLevel;
    // A frame's navigation adds a history entry that keeps the main frame's address, so only a step
    // to another address of the main frame's history is the main frame's own.
    switch (facts.type) {
    case NavigationType::BackForward: {
        auto isStep = [&](const std::optional<std::string>& item) { return item && *item == facts.uri && *item != facts.currentUri; };
        return isStep(facts.backUri) || isStep(facts.forwardUri) ? LoadTarget::TopLevel : LoadTarget::Frame;
    }
    case NavigationType::Reload:
        return !facts.currentUri.empty() && facts.uri == facts.currentUri ? LoadTarget::TopLevel : LoadTarget::Frame;
    case NavigationType::LinkClicked:
    case NavigationType::FormSubmitted:
        return facts.mainFrameActivation ? LoadTarget::TopLevel : LoadTarget::Frame;
    case NavigationType::FormResubmitted:
    case NavigationType::Other:
        return LoadTarget::Frame;
    }
    return LoadTarget::Frame;
}

std::optional<Url> NavigationClassifier::readableUrl(std::string_view uri)
{
    if (auto url = Url::parse(uri))
        return url;
    // Every byte that may stand in a URL stays; the rest (blanks, controls, non-ASCII) is escaped.
    return Url::parse(Url::percentEscape(uri, ":/?#[]@!$&'()*+,;=%~"));
}

void MainFrameActivations::record(uint64_t id, Kind kind, std::string uri)
{
    // A page that never lets its reports settle must not grow the list without end.
    constexpr size_t maximumReports = 64;
    if (m_reports.size() >= maximumReports)
        m_reports.pop_front();
    m_reports.push_back({ id, kind, std::move(uri) });
}

bool MainFrameActivations::matches(const Report& report, NavigationType type, const std::string& uri)
{
    Kind kind = type == NavigationType::LinkClicked ? Kind::Link : Kind::Form;
    bool navigational = type == NavigationType::LinkClicked || type == NavigationType::FormSubmitted;
    return navigational && report.kind == kind && report.uri == uri;
}

bool MainFrameActivations::pending(NavigationType type, const std::string& uri) const
{
    return std::any_of(m_reports.begin(), m_reports.end(),
        [&](const Report& report) { return !report.settled && matches(report, type, uri); });
}

void MainFrameActivations::settle(const std::vector<std::pair<uint64_t, bool>>& outcomes)
{
    for (const auto& [id, cancelled] : outcomes) {
        for (auto& report : m_reports) {
            if (report.id == id) {
                report.settled = true;
                report.cancelled = cancelled;
            }
        }
    }
}

bool MainFrameActivations::consume(NavigationType type, const std::string& uri)
{
    auto it = std::find_if(m_reports.begin(), m_reports.end(),
        [&](const Report& report) { return report.settled && !report.cancelled && matches(report, type, uri); });
    if (it == m_reports.end())
        return false;
    m_reports.erase(it);
    return true;
}

void MainFrameActivations::dropSettled()
{
    std::erase_if(m_reports, [](const Report& report) { return report.settled; });
}

}
