/*
 * Runs the camera screen that reads one QR code. `create` makes the screen. `loadView` builds
 * every view from the frames of `layoutFor`, and `viewDidLoad` starts the capture session, whose
 * metadata arrives on a serial queue. The atomic `m_outcome` starts at Scanning and allows one
 * outcome. A read text claims it through `claimText` and is then handed to the main thread. The
 * back button claims it through `cancelScan`. A found text either goes into the hint label, when
 * no finish action is set, or dismisses the screen and reaches the finish action. A cancel reaches
 * the cancel action only after the dismissal completes.
 */
#include "Plugins/scanner/ScanViewController.h"

#include "platform/capture/CaptureDevice.h"
#include "platform/capture/CaptureDeviceInput.h"
#include "platform/capture/CaptureMetadataOutput.h"
#include "platform/capture/CaptureSession.h"
#include "platform/capture/CaptureVideoPreviewLayer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/runloop/MainQueue.h"
#include "platform/runloop/SerialQueue.h"
#include "platform/uikit/AlertController.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"

#include <algorithm>
#include <limits>

using namespace platform;

namespace {

// The resource bundle with the screen's three pictures, at the top of the application bundle.
std::shared_ptr<Bundle> scannerResources()
{
    auto main = Bundle::mainBundle();
    // A missing main bundle or sub-bundle gives null. `resourceImage` then returns null pictures,
    // and the screen is still built, only without them.
    auto path = main ? main->pathForResource("HXQBarcodeScanner", "bundle") : std::nullopt;
    return path ? Bundle::open(*path) : nullptr;
}

std::shared_ptr<Image> resourceImage(const std::shared_ptr<Bundle>& resources, const std::string& name)
{
    // Both null resources and a missing png give a null picture.
    auto path = resources ? resources->pathForResource(name, "png") : std::nullopt;
    return path ? Image::imageNamed(path->string()) : nullptr;
}

std::shared_ptr<View> dimmingPanel(const Rect& frame)
{
    auto panel = View::create(frame);
    panel->setBackgroundColor(Color::blackColor());
    // Half-transparent black: the camera picture around the square stays visible but is dimmed.
    panel->setAlpha(0.5);
    return panel;
}

std::string localized(const std::string& key)
{
    auto bundle = Bundle::mainBundle();
    // Without a main bundle, the key itself is shown as the text.
    return bundle ? bundle->localizedString(key, "") : key;
}

}

std::shared_ptr<ScanViewController> ScanViewController::create()
{
    // The screen must be owned by a `shared_ptr`, because `buildLayout`, `startReading` and
    // `cancelScan` call `shared_from_this`.
    return std::shared_ptr<ScanViewController>(new ScanViewController);
}

ScanViewController::ScanViewController() = default;

ScanViewController::~ScanViewController()
{
    // Stops the camera when the screen is destroyed while `stopReading` never ran, for instance
    // with neither a scan nor a cancel.
    if (m_captureSession)
        m_captureSession->stopRunning();
}

Rect ScanViewController::scanSquare(double screenWidth, double height)
{
    // The square's side is 70% of the screen width. It starts 15% in, leaving equal margins, and
    // is centred in `height`. For example, 375 by 667 gives side 262.5 at x 56.25 and y 202.25.
    double side = 0.7 * screenWidth;
    return { 0.15 * screenWidth, (height - side) / 2, side, side };
}

// The bar, the panels and the square's width follow the screen size. The container, the preview
// and the hint follow the root width. The square's vertical place follows the root height.
ScanViewController::Layout ScanViewController::layoutFor(Size root, Size screen)
{
    double W = root.width;
    double H = root.height;
    double SW = screen.width;
    double SH = screen.height;
    Rect F = scanSquare(SW, H);
    Layout layout;
    layout.container = { 0, 0, W, H };
    layout.preview = { 0, 0, W, H };
    layout.topBar = { 0, 0, SW, 60 };
    layout.backButton = { 7.5, 0, 60, 60 };
    // The back arrow's frame is relative to the back button it is added to, and the title's frame
    // is relative to the top bar.
    layout.backArrow = { 0, 28, 20, 20 };
    layout.barTitle = { (SW - 100) / 2, 28, 100, 20 };
    layout.frameImage = F;
    // The scan line starts at the square's top-left corner, spans the square's width and is 2
    // points high.
    layout.scanLine = { F.minX(), F.minY(), 0.7 * SW, 2 };
    // On a root view shorter than the square and the bar need, the panels shrink to nothing rather
    // than take negative sizes.
    layout.topPanel = { 0, 60, SW, std::max(0.0, F.minY() - 60) };
    // The side panels run from the top panel's bottom to the square's bottom. For 375 by 667: the
    // top panel is 142.25 high, the side panels are 262.5 high and 56.25 wide, and the bottom
    // panel starts at y 464.75.
    double T = layout.topPanel.maxY();
    double sideHeight = std::max(0.0, F.maxY() - T);
    layout.leftPanel = { 0, T, F.minX(), sideHeight };
    layout.rightPanel = { F.maxX(), T, SW - F.maxX(), sideHeight };
    layout.bottomPanel = { 0, F.maxY(), SW, std::max(0.0, SH - F.maxY()) };
    layout.hint = { 10, F.maxY() + 10, W - 20, 21 };
    return layout;
}

void ScanViewController::loadView()
{
    // The base class makes the root view first, because `buildLayout` reads its frame.
    ViewController::loadView();
    setTitle("扫一扫");
    buildLayout();
}

void ScanViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    // `loadView` has already run, so the preview view and the scan line that `startReading` uses
    // exist.
    startReading();
}

void ScanViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    if (auto navigation = navigationController())
        navigation->setNavigationBarHidden(true, animated);
}

StatusBarStyle ScanViewController::preferredStatusBarStyle() const
{
    return StatusBarStyle::LightContent;
}

void ScanViewController::setFinishScanAction(ScanAction action)
{
    m_finishScanAction = std::move(action);
    // The flag lets `claimText`, on the capture queue, pick the outcome without touching the
    // action itself.
    m_hasFinishAction = static_cast<bool>(m_finishScanAction);
}

void ScanViewController::buildLayout()
{
    auto root = view();
    Rect rootFrame = root->frame();
    Rect screen = Screen::mainScreen().bounds();
    Layout layout = layoutFor(rootFrame.size, screen.size);
    root->setBackgroundColor(Color::white(0.94, 1.0));

    auto container = View::create(layout.container);

    m_previewView = View::create(layout.preview);
    m_previewView->setBackgroundColor(Color::clearColor());
    // The preview stays hidden until `startReading` finds a camera.
    m_previewView->setHidden(true);
    container->addSubview(m_previewView);

    auto topBar = View::create(layout.topBar);
    topBar->setBackgroundColor(Color::blackColor());
    container->addSubview(topBar);

    auto backButton = Button::create(ButtonType::Custom, layout.backButton);
    backButton->addTarget(std::static_pointer_cast<ScanViewController>(shared_from_this()), &ScanViewController::cancelScan, ControlEventTouchUpInside);
    topBar->addSubview(backButton);

    auto resources = scannerResources();
    auto backArrow = ImageView::create(layout.backArrow);
    backArrow->setImage(resourceImage(resources, "QRSbackArrow"));
    backButton->addSubview(backArrow);

    auto barTitle = Label::create(layout.barTitle);
    barTitle->setTextColor(Color::whiteColor());
    barTitle->setText("扫描二维码");
    barTitle->setFont(Font::systemFontOfSize(17));
    barTitle->setTextAlignment(TextAlignment::Center);
    topBar->addSubview(barTitle);

    auto frameImage = ImageView::create(layout.frameImage);
    frameImage->setImage(resourceImage(resources, "scannerImage"));
    container->addSubview(frameImage);

    // Made with its picture (which sizes it), then given its place.
    m_scanLineView = ImageView::create(resourceImage(resources, "line_saoyisao_03"));
    m_scanLineView->setFrame(layout.scanLine);
    container->addSubview(m_scanLineView);

    root->addSubview(container);

    container->addSubview(dimmingPanel(layout.topPanel));
    container->addSubview(dimmingPanel(layout.leftPanel));
    container->addSubview(dimmingPanel(layout.rightPanel));
    container->addSubview(dimmingPanel(layout.bottomPanel));

    m_titleLabel = Label::create(layout.hint);
    m_titleLabel->setFont(Font::systemFontOfSize(13));
    m_titleLabel->setTextColor(Color::whiteColor());
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    m_titleLabel->setText("请将二维码放置于取景框内");
    container->addSubview(m_titleLabel);
}

void ScanViewController::startReading()
{
    auto devices = CaptureDevice::devicesWithMediaType(MediaTypeVideo);
    if (devices.empty()) {
        // With no camera, only the alert shows. The preview stays hidden, no session is made, and
        // the back button is the way out.
        auto alert = AlertController::create(localized("Common.Failure"), "This deivce does not support QR scan");
        alert->addAction(AlertAction::create(localized("Common.OK"), AlertActionStyle::Cancel));
        alert->show();
        return;
    }
    m_previewView->setHidden(false);

    auto input = CaptureDeviceInput::deviceInputWithDevice(devices.front());
    if (!input) {
        // A failed input is logged and scanning never starts. The preview is already shown, but no
        // session is attached.
        Log::line("error:" + input.error());
        return;
    }
    m_captureSession = CaptureSession::create();
    m_captureSession->addInput(*input);

    auto output = CaptureMetadataOutput::create();
    m_captureSession->addOutput(output);

    m_videoPreviewLayer = CaptureVideoPreviewLayer::layerWithSession(m_captureSession);
    m_videoPreviewLayer->setVideoGravity(VideoGravity::ResizeAspectFill);
    // The preview layer takes the preview view's bounds as they are now, so a later resize of the
    // view does not reach it.
    m_videoPreviewLayer->setFrame(m_previewView->layer()->bounds());
    m_previewView->layer()->addSublayer(m_videoPreviewLayer);

    m_captureSession->startRunning();

    Rect screen = Screen::mainScreen().bounds();
    // The square is converted into the output's coordinates, so only codes inside the framed area
    // are reported.
    Rect area = m_videoPreviewLayer->metadataOutputRectOfInterestForRect(scanSquare(screen.width(), screen.height()));

    // The output holds the screen weakly, and its callbacks run on the "scanQR" serial queue, off
    // the main thread.
    std::weak_ptr<ScanViewController> weakSelf = std::static_pointer_cast<ScanViewController>(shared_from_this());
    output->setMetadataObjectsDelegate(weakSelf, SerialQueue::create("scanQR"));
    output->setMetadataObjectTypes({ MetadataObjectTypeQRCode });
    output->setRectOfInterest(area);

    startAnimation();
}

void ScanViewController::stopReading()
{
    if (m_captureSession) {
        // Dropping the session makes a second `stopReading` and the destructor skip stopping it
        // again.
        m_captureSession->stopRunning();
        m_captureSession.reset();
    }
    if (m_videoPreviewLayer)
        m_videoPreviewLayer->removeFromSuperlayer();
    endAnimation();
}

void ScanViewController::startAnimation()
{
    Rect screen = Screen::mainScreen().bounds();
    double SW = screen.width();
    double SH = screen.height();
    // The line's centre moves from the square's top edge to its bottom edge. For 375 by 667, it
    // moves from (187.5, 202.25) to (187.5, 464.75) every 3 seconds. Since it does not reverse, it
    // jumps back to the top each time.
    double top = (SH - 0.7 * SW) / 2;
    auto animation = BasicAnimation::withKeyPath("position");
    animation.fromValue = Point { SW / 2, top };
    animation.toValue = Point { SW / 2, top + 0.7 * SW };
    animation.duration = 3.0;
    animation.autoreverses = false;
    animation.repeatCount = std::numeric_limits<float>::max();
    animation.cumulative = false;
    animation.removedOnCompletion = false;
    animation.fillMode = FillMode::Forwards;
    m_scanLineView->layer()->addAnimation(std::move(animation));
}

void ScanViewController::endAnimation()
{
    if (m_scanLineView)
        m_scanLineView->layer()->removeAllAnimations();
}

bool ScanViewController::claimText()
{
    int expected = Scanning;
    // Only a caller that finds Scanning wins, so a read text and a back-button tap can never both
    // claim an outcome. Without a finish action, the state becomes TextShown.
    return m_outcome.compare_exchange_strong(expected, m_hasFinishAction ? Finishing : TextShown);
}

void ScanViewController::captureOutputDidOutputMetadataObjects(CaptureMetadataOutput&,
    const std::vector<std::shared_ptr<const MetadataObject>>& objects)
{
    // Each early return leaves the session running, so scanning goes on.
    if (objects.empty())
        return;
    Log::line("has something");
    const auto& object = objects.front();
    if (!object || object->type() != MetadataObjectTypeQRCode)
        return;
    // A payload that is not text gives no string value; scanning goes on.
    if (!object->stringValue())
        return;
    std::string text = *object->stringValue();
    Log::line("Scan result = " + text);
    // A screen already released gets no outcome. Holding `self` keeps it alive through the stop
    // and the hand-over.
    auto self = std::static_pointer_cast<ScanViewController>(weak_from_this().lock());
    if (!self || !claimText())
        return;
    // The capture queue blocks until the camera has stopped on the main thread, which is also why
    // capturing locals by reference is sound.
    MainQueue::runAndWait([&] { self->stopReading(); });
    // The screen is let go on the main thread, with the hand-over.
    MainQueue::defer([self = std::move(self), text = std::move(text)] { self->quickResponseCodeDidFinished(text); });
}

void ScanViewController::quickResponseCodeDidFinished(const std::string& text)
{
    // With no finish action, the text replaces the hint and the screen stays up. TextShown still
    // lets the back button cancel.
    if (!m_finishScanAction) {
        if (m_titleLabel)
            m_titleLabel->setText(text);
        return;
    }
    // Storing Finishing again makes the back button inert from here on, even when the claim
    // recorded TextShown before a finish action was set.
    m_outcome = Finishing;
    if (m_parVC)
        m_parVC->dismissViewController(true, [text] { Log::line(text); });
    // The page gets the text while the dismissal has only begun.
    auto finish = m_finishScanAction;
    finish(text);
}

void ScanViewController::cancelScan(Control&)
{
    // The loop retries after a spurious failure or a concurrent change. Scanning or TextShown
    // becomes Cancelled.
    int state = m_outcome.load();
    do {
        // During the finishing or cancelling dismissal the back button changes nothing.
        if (state == Finishing || state == Cancelled)
            return;
    } while (!m_outcome.compare_exchange_weak(state, Cancelled));

    stopReading();
    // Without a parent, the camera stops, but the screen is not dismissed and no cancel answer is
    // sent.
    if (!m_parVC)
        return;
    auto self = std::static_pointer_cast<ScanViewController>(shared_from_this());
    // `self` keeps the screen alive until the dismissal completes, and the page gets "cancel" only
    // after the screen has gone.
    m_parVC->dismissViewController(true, [self] {
        if (self->m_cancelScanAction)
            self->m_cancelScanAction("cancel");
    });
}
