/*
 * Builds and runs the browser screen: a header with a back arrow and the app name, a web view with
 * a spinner and an address label, and history and close buttons kept for a toolbar. Loads go
 * through the shared user-agent lock. navigateTo waits for the lock, then applies the screen's
 * agent and loads, and close, unload and destruction give the lock back. The web view's delegate
 * is a PageLoadFilter around the screen. The screen's load handlers update the view and forward to
 * the navigation delegate, and a finished load is reported only through sendPendingFinish, which
 * every later event calls first.
 */
#include "Plugins/inappbrowser/HXQInAppBrowserViewController.h"

#include "Plugins/inappbrowser/BrowserOrientation.h"
#include "kestrin/PageLoadFilter.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SystemVersion.h"
#include "platform/runloop/MainQueue.h"
#include "platform/uikit/ActivityIndicator.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Device.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Toolbar.h"
#include "platform/webkit/WebView.h"

#include <map>

namespace {

// Layout numbers of the screen, in points.
constexpr double headerHeight = 59;
constexpr double dividerHeight = 1;
constexpr double toolbarHeight = 39;
constexpr double locationBarHeight = 0;
constexpr double locationBarInset = 5;
constexpr double spinnerSize = 20;

// A key falls back to itself when there is no main bundle.
std::string localized(const std::string& key)
{
    auto bundle = platform::Bundle::mainBundle();
    return bundle ? bundle->localizedString(key, "", "") : key;
}

bool systemVersionAtLeast(const char* version)
{
    return platform::SystemVersion::compare(platform::Device::currentDevice().systemVersion(), version) >= 0;
}

}

// One name is shared by every screen. A screen reads it only while building its header, so a later
// change reaches only screens made afterwards.
std::optional<std::string>& browserAppName()
{
    static std::optional<std::string> name;
    return name;
}

std::shared_ptr<HXQInAppBrowserViewController> HXQInAppBrowserViewController::create(std::string userAgent, std::string prevUserAgent,
    std::shared_ptr<HXQInAppBrowserOptions> browserOptions)
{
    std::shared_ptr<HXQInAppBrowserViewController> screen(
        new HXQInAppBrowserViewController(std::move(userAgent), std::move(prevUserAgent), std::move(browserOptions)));
    // Construction goes through this factory because createViews and createTitleHeader call
    // shared_from_this, which needs an owning shared_ptr. The filter must exist before
    // createViews, which installs it as the web view's delegate.
    screen->m_webViewDelegate = kestrin::PageLoadFilter::create(std::static_pointer_cast<platform::WebViewDelegate>(screen));
    screen->createViews();
    screen->createTitleHeader();
    return screen;
}

HXQInAppBrowserViewController::HXQInAppBrowserViewController(std::string userAgent, std::string prevUserAgent,
    std::shared_ptr<HXQInAppBrowserOptions> browserOptions)
    : m_userAgent(std::move(userAgent))
    , m_prevUserAgent(std::move(prevUserAgent))
    , m_browserOptions(browserOptions ? std::move(browserOptions) : std::make_shared<HXQInAppBrowserOptions>())
{
}

HXQInAppBrowserViewController::~HXQInAppBrowserViewController()
{
    // The web view is cut off from its delegate first, so no load event reaches a screen that is
    // being destroyed.
    if (m_webView)
        m_webView->setDelegate({});
    // A screen that goes while holding the lock must not keep it from everyone else.
    if (m_userAgentLockToken)
        kestrin::UserAgentLock::shared().releaseAgentLock(m_userAgentLockToken);
}

void HXQInAppBrowserViewController::createViews()
{
    auto root = view();
    platform::Rect b = root->bounds();
    double W = b.width();
    double H = b.height();
    // Only the exact text "top" counts. An absent value or "Top" is laid out as bottom, because
    // text options keep the page's case.
    bool top = m_browserOptions->toolbarposition == std::optional<std::string>("top");
    std::weak_ptr<HXQInAppBrowserViewController> weakThis = std::static_pointer_cast<HXQInAppBrowserViewController>(shared_from_this());

    // The web view leaves a 39-point strip at the bottom: a 375-by-667 view gives it 375 by 628.
    // It is then sent to the back, so the header, label and spinner draw above it.
    m_webView = platform::WebView::create({ b.x(), b.y(), W, H - toolbarHeight });
    m_webView->setAutoresizingMask(platform::AutoresizingFlexibleWidth | platform::AutoresizingFlexibleHeight);
    m_webView->setDelegate(m_webViewDelegate);
    m_webView->setBackgroundColor(platform::Color::whiteColor());
    m_webView->setClearsContextBeforeDrawing(true);
    m_webView->setClipsToBounds(true);
    m_webView->setContentMode(platform::ContentMode::ScaleToFill);
    m_webView->setMultipleTouchEnabled(true);
    m_webView->setOpaque(true);
    m_webView->setScalesPageToFit(false);
    m_webView->setUserInteractionEnabled(true);
    root->addSubview(m_webView);
    root->sendSubviewToBack(m_webView);

    platform::Rect webFrame = m_webView->frame();
    // The spinner's origin, not its centre, is placed at the web view's midpoint. It starts
    // stopped, and hidesWhenStopped keeps it out of sight until a load starts.
    m_spinner = platform::ActivityIndicator::create(platform::ActivityIndicatorStyle::Gray,
        { webFrame.midX(), webFrame.midY(), spinnerSize, spinnerSize });
    m_spinner->setAlpha(1);
    m_spinner->setAutoresizesSubviews(true);
    m_spinner->setAutoresizingMask(platform::AutoresizingFlexibleLeftMargin | platform::AutoresizingFlexibleRightMargin
        | platform::AutoresizingFlexibleTopMargin | platform::AutoresizingFlexibleBottomMargin);
    m_spinner->setClearsContextBeforeDrawing(false);
    m_spinner->setClipsToBounds(false);
    m_spinner->setContentMode(platform::ContentMode::ScaleToFill);
    m_spinner->setHidden(false);
    m_spinner->setHidesWhenStopped(true);
    m_spinner->setMultipleTouchEnabled(false);
    m_spinner->setOpaque(false);
    m_spinner->setUserInteractionEnabled(false);
    m_spinner->stopAnimating();

    // Each button's action holds only a weak pointer, so the items never keep the screen alive. A
    // tap after the screen has gone does nothing.
    m_closeButton = platform::BarButtonItem::createSystem(platform::BarButtonSystemItem::Done, [weakThis] {
        if (auto screen = weakThis.lock())
            screen->close();
    });
    m_closeButton->setEnabled(true);
    auto flexibleSpace = platform::BarButtonItem::createSystem(platform::BarButtonSystemItem::FlexibleSpace);
    auto fixedSpace = platform::BarButtonItem::createSystem(platform::BarButtonSystemItem::FixedSpace);
    fixedSpace->setWidth(20);

    // The toolbar is never made: every step that would address it reaches nothing.

    m_addressLabel = platform::Label::create({ locationBarInset, top ? H : H - toolbarHeight, W - locationBarInset, locationBarHeight });
    m_addressLabel->setAdjustsFontSizeToFitWidth(false);
    m_addressLabel->setAlpha(1);
    m_addressLabel->setAutoresizesSubviews(true);
    m_addressLabel->setAutoresizingMask(
        platform::AutoresizingFlexibleWidth | platform::AutoresizingFlexibleRightMargin | platform::AutoresizingFlexibleTopMargin);
    m_addressLabel->setBackgroundColor(platform::Color::clearColor());
    m_addressLabel->setBaselineAdjustment(platform::BaselineAdjustment::AlignCenters);
    m_addressLabel->setClearsContextBeforeDrawing(true);
    m_addressLabel->setClipsToBounds(true);
    m_addressLabel->setContentMode(platform::ContentMode::ScaleToFill);
    m_addressLabel->setEnabled(true);
    m_addressLabel->setHidden(false);
    m_addressLabel->setLineBreakMode(platform::LineBreakMode::TruncatingTail);
    m_addressLabel->setMinimumScaleFactor(10 / platform::Font::labelFontSize());
    m_addressLabel->setMultipleTouchEnabled(false);
    m_addressLabel->setNumberOfLines(1);
    m_addressLabel->setOpaque(false);
    m_addressLabel->setShadowOffset({ 0, -1 });
    m_addressLabel->setText(localized("Loading..."));
    m_addressLabel->setTextAlignment(platform::TextAlignment::Left);
    m_addressLabel->setTextColor(platform::Color::white(1, 1));
    m_addressLabel->setUserInteractionEnabled(false);

    // The arrow titles go through localized and come back unchanged when no bundle entry exists.
    m_forwardButton = platform::BarButtonItem::createWithTitle(localized("►"), platform::BarButtonItemStyle::Plain, [weakThis] {
        if (auto screen = weakThis.lock())
            screen->goForward();
    });
    m_forwardButton->setEnabled(true);
    m_forwardButton->setImageInsets({});
    m_backButton = platform::BarButtonItem::createWithTitle(localized("◄"), platform::BarButtonItemStyle::Plain, [weakThis] {
        if (auto screen = weakThis.lock())
            screen->goBack();
    });
    m_backButton->setEnabled(true);
    m_backButton->setImageInsets({});

    // The items (close, flexible space, back, fixed space, forward) would go to the toolbar.
    (void)flexibleSpace;
    (void)fixedSpace;
    root->setBackgroundColor(platform::Color::redColor());
    root->addSubview(m_addressLabel);
    root->addSubview(m_spinner);
}

void HXQInAppBrowserViewController::createTitleHeader()
{
    auto root = view();
    double S = platform::Screen::mainScreen().bounds().width();

    // The header spans the main screen's width at 59 points high, and the divider sits right under
    // it at y 59 with a height of 1.
    auto header = platform::View::create({ 0, 0, S, headerHeight });
    header->setBackgroundColor(platform::Color::rgba(248.0 / 255, 248.0 / 255, 248.0 / 255, 1));
    root->addSubview(header);

    auto divider = platform::View::create({ 0, header->frame().maxY(), S, dividerHeight });
    divider->setBackgroundColor(platform::Color::rgba(240.0 / 255, 240.0 / 255, 240.0 / 255, 1));
    root->addSubview(divider);

    // The arrow is added as a target with a shared pointer to the screen, and its tap runs
    // webViewGoBack.
    auto backArrow = platform::Button::create(platform::ButtonType::Custom, { 0, 30, 60, 20 });
    backArrow->addTarget(std::static_pointer_cast<HXQInAppBrowserViewController>(shared_from_this()),
        &HXQInAppBrowserViewController::webViewGoBack, platform::ControlEventTouchUpInside);
    auto arrow = platform::ImageView::create(platform::Rect { 13, 3, 17, 17 });
    arrow->setImage(platform::Image::imageNamed("backArrow1"));
    backArrow->addSubview(arrow);
    header->addSubview(backArrow);

    // The name is centred in a 200-point label: on a 375-point screen its x is 87.5. With no app
    // name set, the label is empty.
    auto appName = platform::Label::create({ (S - 200) / 2, 30, 200, 20 });
    appName->setText(browserAppName().value_or(""));
    appName->setTextAlignment(platform::TextAlignment::Center);
    header->addSubview(appName);
}

void HXQInAppBrowserViewController::setWebViewFrame(const platform::Rect& frame)
{
    platform::Log::line("Setting the WebView's frame to " + frame.description());
    m_webView->setFrame(frame);
}

void HXQInAppBrowserViewController::setCloseButtonTitle(const std::string& title)
{
    // The old item is released before the titled, bordered one takes its place. The new item also
    // closes the screen through a weak pointer.
    m_closeButton.reset();
    std::weak_ptr<HXQInAppBrowserViewController> weakThis = std::static_pointer_cast<HXQInAppBrowserViewController>(shared_from_this());
    m_closeButton = platform::BarButtonItem::createWithTitle(title, platform::BarButtonItemStyle::Bordered, [weakThis] {
        if (auto screen = weakThis.lock())
            screen->close();
    });
    m_closeButton->setEnabled(true);
    m_closeButton->setTintColor(platform::Color::rgba(60.0 / 255, 136.0 / 255, 230.0 / 255, 1));
    // Item 0 of the toolbar's items would be replaced; there is no toolbar.
}

void HXQInAppBrowserViewController::showLocationBar(bool show)
{
    platform::Rect b = view()->bounds();
    bool hidden = m_addressLabel->isHidden();
    // This returns when the label already has the wanted state, that is when `show` equals "not
    // hidden". Both branches leave the web view 39 points short of the bottom.
    if (show != hidden)
        return;
    platform::Rect webFrame { b.x(), b.y(), b.width(), b.height() - toolbarHeight };
    if (show) {
        m_addressLabel->setHidden(false);
        setWebViewFrame(webFrame);
        platform::Rect label = m_addressLabel->frame();
        // A shown label is moved to the top of the 39-point strip.
        label.origin.y = b.height() - toolbarHeight;
        m_addressLabel->setFrame(label);
    } else {
        m_addressLabel->setHidden(true);
        setWebViewFrame(webFrame);
    }
}

void HXQInAppBrowserViewController::showToolBar(bool show, const std::optional<std::string>&)
{
    // The absent toolbar counts as shown already.
    if (show)
        return;
    // Hiding gives the web view the full bounds, and a visible label drops to the bottom edge.
    platform::Rect b = view()->bounds();
    setWebViewFrame(b);
    if (!m_addressLabel->isHidden()) {
        platform::Rect label = m_addressLabel->frame();
        label.origin.y = b.height();
        m_addressLabel->setFrame(label);
    }
}

void HXQInAppBrowserViewController::rePositionViews()
{
    // Only the top position moves anything: the web view's origin goes to y 39 and its height
    // stays as it was.
    if (m_browserOptions->toolbarposition != std::optional<std::string>("top"))
        return;
    platform::Rect frame = m_webView->frame();
    frame.origin.y = toolbarHeight;
    m_webView->setFrame(frame);
    // The toolbar would move below the status bar here (getStatusBarOffset); there is none.
}

float HXQInAppBrowserViewController::getStatusBarOffset() const
{
    if (!systemVersionAtLeast("7.0"))
        return 0;
    platform::Rect frame = platform::Application::sharedApplication().statusBarFrame();
    // The shorter side is used so the result does not depend on the frame's orientation: a
    // 375-by-20 frame gives 20. Below 7.0 the result is 0.
    return static_cast<float>(std::min(frame.width(), frame.height()));
}

void HXQInAppBrowserViewController::webViewGoBack()
{
    // The header's back arrow steps back through history and closes the screen when there is none.
    if (m_webView->canGoBack())
        m_webView->goBack();
    else
        close();
}

void HXQInAppBrowserViewController::viewDidLoad()
{
    platform::ViewController::viewDidLoad();
}

void HXQInAppBrowserViewController::viewWillAppear(bool animated)
{
    // The status-bar style is set before each appearance on 7.0 and later. The views are then
    // repositioned on every appearance, not just the first.
    if (systemVersionAtLeast("7.0"))
        platform::Application::sharedApplication().setStatusBarStyle(preferredStatusBarStyle());
    rePositionViews();
    platform::ViewController::viewWillAppear(animated);
}

bool HXQInAppBrowserViewController::shouldAutorotate() const
{
    return BrowserOrientation::shouldAutorotate(orientationDelegate());
}

uint32_t HXQInAppBrowserViewController::supportedInterfaceOrientations() const
{
    return BrowserOrientation::supportedInterfaceOrientations(orientationDelegate());
}

bool HXQInAppBrowserViewController::shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation orientation) const
{
    return BrowserOrientation::shouldAutorotateToInterfaceOrientation(orientationDelegate(), orientation);
}

void HXQInAppBrowserViewController::navigateTo(const platform::Url& url)
{
    platform::URLRequest request(url);
    // While the screen holds the lock, each request loads at once.
    if (m_userAgentLockToken) {
        m_webView->loadRequest(request);
        return;
    }
    // At most one request per screen waits for the lock: a second one would take the lock a second
    // time and keep it for ever. A later navigation only replaces the address.
    bool alreadyWaiting = m_waitingRequest.has_value();
    m_waitingRequest = request;
    if (alreadyWaiting)
        return;
    std::weak_ptr<HXQInAppBrowserViewController> weakThis = std::static_pointer_cast<HXQInAppBrowserViewController>(shared_from_this());
    // The callback holds only a weak pointer. If the screen has gone when the lock comes, the
    // token is handed straight back.
    kestrin::UserAgentLock::shared().acquireAgentLock([weakThis](kestrin::UserAgentLock::Token token) {
        auto screen = weakThis.lock();
        if (!screen) {
            kestrin::UserAgentLock::shared().releaseAgentLock(token);
            return;
        }
        screen->agentLockArrived(token);
    });
}

void HXQInAppBrowserViewController::agentLockArrived(kestrin::UserAgentLock::Token token)
{
    // Taking the request out clears it, so a navigateTo after this point starts a fresh
    // acquisition.
    auto request = std::exchange(m_waitingRequest, std::nullopt);
    if (m_closed || !request) {
        // The screen closed while its request waited: the lock goes on at once.
        kestrin::UserAgentLock::shared().releaseAgentLock(token);
        return;
    }
    // The token is stored before the agent is applied, so that close, viewDidUnload and the
    // destructor all release it.
    m_userAgentLockToken = token;
    kestrin::UserAgentLock::shared().applyAgent(m_userAgent, m_userAgentLockToken);
    m_webView->loadRequest(*request);
}

void HXQInAppBrowserViewController::close()
{
    // The pending finish goes out before browserExit, so the delegate hears of the load before the
    // exit. m_closed makes a lock that arrives later be released at once.
    sendPendingFinish();
    kestrin::UserAgentLock::shared().releaseAgentLock(m_userAgentLockToken);
    m_closed = true;
    m_currentURL.reset();
    if (auto delegate = navigationDelegate())
        delegate->browserExit();
    std::weak_ptr<HXQInAppBrowserViewController> weakThis = std::static_pointer_cast<HXQInAppBrowserViewController>(shared_from_this());
    // The dismissal runs later through MainQueue::defer and holds the screen only weakly, so it
    // does nothing if the screen has gone by then.
    platform::MainQueue::defer([weakThis] {
        auto screen = weakThis.lock();
        if (!screen)
            return;
        // A container whose presentation still waits in the platform's queue is taken down right
        // after it comes up; one already leaving is not asked again.
        auto container = screen->parentViewController();
        if (container && container->isBeingDismissed())
            return;
        // The presenter is found in order: the presenting controller, then one whose presentation
        // is still pending, then the container itself.
        auto presenter = screen->presentingViewController();
        if (!presenter)
            presenter = screen->pendingPresentingViewController();
        if (!presenter)
            presenter = container;
        // Only this screen's container is taken down: should its presentation have been refused, the
        // screen that came up in its place stays.
        if (presenter && container && presenter != container)
            presenter->dismissPresentedViewController(container, true);
        else if (presenter)
            presenter->dismissViewController(true);
    });
}

bool HXQInAppBrowserViewController::openInSystemBrowser(const platform::Url& url)
{
    const std::string& text = url.absoluteString();
    size_t question = text.find('?');
    std::string query = question == std::string::npos ? text : text.substr(question + 1);
    std::map<std::string, std::string> items;
    size_t start = 0;
    // `<=` lets a trailing empty item be visited. Items without '=' are ignored, a value stops at
    // a second '=', and a repeated key keeps its last value.
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        std::string item = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t equals = item.find('=');
        if (equals != std::string::npos) {
            size_t second = item.find('=', equals + 1);
            items[item.substr(0, equals)] = item.substr(equals + 1, second == std::string::npos ? std::string::npos : second - equals - 1);
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    auto marker = items.find("__open-system-browser__");
    size_t lastAmpersand = text.rfind('&');
    // A marker with no '&' in the address returns false and the link loads as usual.
    if (marker == items.end() || marker->second != "true" || lastAmpersand == std::string::npos)
        return false;
    if (auto target = platform::Url::parse(text.substr(0, lastAmpersand)))
        platform::Application::sharedApplication().openURL(*target);
    return true;
}

void HXQInAppBrowserViewController::goBack()
{
    m_webView->goBack();
}

void HXQInAppBrowserViewController::goForward()
{
    m_webView->goForward();
}

void HXQInAppBrowserViewController::viewDidUnload()
{
    // Unloading empties the page and gives the lock back.
    m_webView->loadHTMLString("");
    kestrin::UserAgentLock::shared().releaseAgentLock(m_userAgentLockToken);
}

void HXQInAppBrowserViewController::updateHistoryButtons()
{
    // The history buttons are not on screen, but their enabled state still follows the web view's
    // history.
    m_backButton->setEnabled(m_webView->canGoBack());
    m_forwardButton->setEnabled(m_webView->canGoForward());
}

bool HXQInAppBrowserViewController::shouldStartLoad(platform::WebView& webView, const platform::URLRequest& request,
    platform::NavigationType type, bool isMainFrame)
{
    // A clicked link that carries the marker leaves for the system browser and is refused here.
    if (type == platform::NavigationType::LinkClicked && openInSystemBrowser(request.url()))
        return false;
    if (isMainFrame) {
        // Only main-frame loads flush a pending finish and record the address that the label shows
        // when the load finishes.
        sendPendingFinish();
        m_currentURL = request.url();
    }
    auto delegate = navigationDelegate();
    // Without a navigation delegate, every load is refused.
    return delegate && delegate->webViewShouldStartLoad(webView, request, type, isMainFrame);
}

void HXQInAppBrowserViewController::didStartLoad(platform::WebView& webView)
{
    // A new load first reports any finish still waiting for its body check.
    sendPendingFinish();
    m_addressLabel->setText(localized("Loading..."));
    updateHistoryButtons();
    m_spinner->startAnimating();
    if (auto delegate = navigationDelegate())
        delegate->webViewDidStartLoad(webView);
}

void HXQInAppBrowserViewController::didFinishLoad(platform::WebView& webView)
{
    sendPendingFinish();
    // The label shows the address recorded in shouldStartLoad, or stays empty when there is none.
    m_addressLabel->setText(m_currentURL ? m_currentURL->absoluteString() : std::string());
    updateHistoryButtons();
    m_spinner->stopAnimating();
    // A document without a body (an XML page) gets the shell's agent back before its finish is told;
    // the answer comes later, so the finish waits for it unless another load event comes first.
    m_finishPending = true;
    // Each finish bumps the generation. If a second finish comes before the first answer, the
    // first answer sees an older number and does nothing. Any other load event clears
    // m_finishPending first, so a late answer is dropped.
    uint64_t generation = ++m_finishGeneration;
    std::weak_ptr<HXQInAppBrowserViewController> weakThis = std::static_pointer_cast<HXQInAppBrowserViewController>(shared_from_this());
    webView.evaluateJavaScript("document.body==null", [weakThis, generation](platform::Result<nlohmann::json> result) {
        auto screen = weakThis.lock();
        if (!screen || !screen->m_finishPending || screen->m_finishGeneration != generation)
            return;
        // The previous agent is restored only when the page has no body and the screen still holds
        // the lock. A failed evaluation just sends the finish.
        if (result.ok() && result.value() == true && screen->m_userAgentLockToken)
            kestrin::UserAgentLock::shared().applyAgent(screen->m_prevUserAgent, screen->m_userAgentLockToken);
        screen->sendPendingFinish();
    });
}

void HXQInAppBrowserViewController::didFailLoad(platform::WebView& webView, const platform::WebError& error)
{
    // A failed load still reports any earlier pending finish before its own error.
    sendPendingFinish();
    platform::Log::line("webView:didFailLoadWithError - " + std::to_string(error.code) + ": " + error.localizedDescription);
    updateHistoryButtons();
    m_spinner->stopAnimating();
    m_addressLabel->setText(localized("Load Error"));
    if (auto delegate = navigationDelegate())
        delegate->webViewDidFailLoad(webView, error);
}

void HXQInAppBrowserViewController::sendPendingFinish()
{
    if (!m_finishPending)
        return;
    // The flag is cleared before the delegate is called, so a call made from inside the delegate
    // cannot send the same finish twice.
    m_finishPending = false;
    if (auto delegate = navigationDelegate())
        delegate->webViewDidFinishLoad(*m_webView);
}
