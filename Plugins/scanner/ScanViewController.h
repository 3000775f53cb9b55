#pragma once

#include "platform/capture/CaptureMetadataOutputObjectsDelegate.h"
#include "platform/uikit/ViewController.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace platform {
class CaptureSession;
class CaptureVideoPreviewLayer;
class Control;
class ImageView;
class Label;
}

// The camera screen on which the user scans one QR code for the page. The scanner plug-in makes it,
// sets `parVC` (the screen that presents it) and the two completion blocks, and presents it. Once its
// view has loaded it starts the camera, shows the picture behind a scan square, looks for QR codes
// inside that square only, and hands over exactly one outcome: the first decoded text to
// `finishScanAction`, or "cancel" to `cancelScanAction` when the user leaves by the back button.
//
// The outcome is claimed once, atomically, by whichever comes first: a metadata callback taking a
// text (on the queue "scanQR") or the back button (on the main thread). Once a text is on its way to
// the finish block, the back button changes nothing, so the page never gets two answers.
class ScanViewController : public platform::ViewController, public platform::CaptureMetadataOutputObjectsDelegate {
public:
    using ScanAction = std::function<void(const std::string&)>;

    // The frames of the layout, for a root view of `root` on a screen of `screen` points. Heights that
    // a short root view would make negative are 0.
    struct Layout {
        platform::Rect container;
        platform::Rect preview;
        platform::Rect topBar;
        platform::Rect backButton;
        platform::Rect backArrow; // in the back button
        platform::Rect barTitle;  // in the top bar
        platform::Rect frameImage;
        platform::Rect scanLine;
        platform::Rect topPanel;
        platform::Rect leftPanel;
        platform::Rect rightPanel;
        platform::Rect bottomPanel;
        platform::Rect hint;
    };

    static std::shared_ptr<ScanViewController> create();
    ~ScanViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    platform::StatusBarStyle preferredStatusBarStyle() const override;
    bool shouldAutorotate() const override { return false; }

    // Makes every view of the screen, once, from `loadView`.
    void buildLayout();
    void startReading();
    void stopReading();
    void startAnimation();
    void endAnimation();
    // Main thread: hands a decoded text over.
    void quickResponseCodeDidFinished(const std::string& text);
    // The back button's action.
    void cancelScan(platform::Control& sender);
    // The metadata callback, on "scanQR".
    void captureOutputDidOutputMetadataObjects(platform::CaptureMetadataOutput& output,
        const std::vector<std::shared_ptr<const platform::MetadataObject>>& objects) override;

    const std::shared_ptr<platform::Label>& titleLabel() const { return m_titleLabel; }
    void setTitleLabel(std::shared_ptr<platform::Label> label) { m_titleLabel = std::move(label); }
    const ScanAction& finishScanAction() const { return m_finishScanAction; }
    void setFinishScanAction(ScanAction action);
    const ScanAction& cancelScanAction() const { return m_cancelScanAction; }
    void setCancelScanAction(ScanAction action) { m_cancelScanAction = std::move(action); }
    const std::shared_ptr<platform::ViewController>& parVC() const { return m_parVC; }
    void setParVC(std::shared_ptr<platform::ViewController> viewController) { m_parVC = std::move(viewController); }

    const std::shared_ptr<platform::View>& previewView() const { return m_previewView; }
    const std::shared_ptr<platform::ImageView>& scanLineView() const { return m_scanLineView; }
    const std::shared_ptr<platform::CaptureSession>& captureSession() const { return m_captureSession; }
    const std::shared_ptr<platform::CaptureVideoPreviewLayer>& videoPreviewLayer() const { return m_videoPreviewLayer; }

    // The scan square: side 0.7 of the screen width, centred across it and placed in the middle of
    // `height` (the root view's for the layout, the screen's for the scanning area).
    static platform::Rect scanSquare(double screenWidth, double height);
    static Layout layoutFor(platform::Size root, platform::Size screen);

protected:
    ScanViewController();

private:
    // The outcome of the screen; it leaves `Scanning` once and `TextShown` only by the back button.
    enum Outcome : int {
        Scanning,  // nothing handed over yet
        TextShown, // a text was taken while no finish block was set; the back button still cancels
        Finishing, // a text is on its way to the finish block
        Cancelled, // the back button was handled
    };
    // The metadata callback's claim; false when detection has already ended.
    bool claimText();

    std::shared_ptr<platform::View> m_previewView;
    std::shared_ptr<platform::ImageView> m_scanLineView;
    std::shared_ptr<platform::CaptureSession> m_captureSession;
    std::shared_ptr<platform::CaptureVideoPreviewLayer> m_videoPreviewLayer;
    std::shared_ptr<platform::Label> m_titleLabel;
    ScanAction m_finishScanAction;
    ScanAction m_cancelScanAction;
    std::shared_ptr<platform::ViewController> m_parVC;

    std::atomic<int> m_outcome { Scanning };
    // Read on "scanQR"; the block itself is only touched on the main thread.
    std::atomic<bool> m_hasFinishAction { false };
};
