/*
 * Drives the scanning screen through its lifetime on the simulated device: starting the camera and
 * its metadata output, stopping it from the back button, the no-camera alert, the
 * refused-permission path and the hand-over of a decoded text. Answers from the screen collect in
 * the fixture's `answers` as "kind:text" strings, and the log is read to check order. Metadata
 * callbacks run on a thread of their own while the main loop is pumped, so work the screen sends
 * to the main thread can run; the race between that callback and the back button is played with
 * varied timing and in each fixed order.
 */
#include "ScanScreenFixture.h"

#include "platform/capture/CaptureMetadataOutput.h"
#include "platform/capture/CaptureVideoPreviewLayer.h"
#include "platform/uikit/AlertController.h"
#include "platform/uikit/Control.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/runloop/SerialQueue.h"

#include <thread>

using namespace platform;
using ScanFlow = ScanScreenFixture;

namespace {

// Returns the session's first output as a metadata output, or null when the session has no outputs
// or the first is of another kind.
std::shared_ptr<CaptureMetadataOutput> metadataOutput(const CaptureSession& session)
{
    return session.outputs().empty() ? nullptr : std::dynamic_pointer_cast<CaptureMetadataOutput>(session.outputs()[0]);
}

// One QR object in a square at the middle of the frame; an absent text stands for a code that was
// seen but carries no string.
std::vector<std::shared_ptr<const MetadataObject>> qr(std::optional<std::string> text)
{
    return { std::make_shared<MetadataObject>(MetadataObjectTypeQRCode, std::move(text), Rect { 0.4, 0.4, 0.2, 0.2 }) };
}

}

TEST_F(ScanFlow, RunningCameraFillsThePreviewAndLooksOnlyInsideTheScanSquare)
{
    // The 320 x 568 screen gives the layer frame and the scanning square checked below.
    setDevice({ { "screenWidth", 320 }, { "screenHeight", 568 } });
    present();
    PUMP_UNTIL(!ViewController::isTransitionInProgress());
    auto session = screen->captureSession();
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->isRunning());
    EXPECT_EQ(session->sessionPreset(), "AVCaptureSessionPresetHigh");
    EXPECT_FALSE(screen->previewView()->isHidden());

    auto layer = screen->videoPreviewLayer();
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->videoGravity(), VideoGravity::ResizeAspectFill);
    EXPECT_EQ(layer->superlayer(), screen->previewView()->layer().get());
    EXPECT_EQ(layer->frame(), (Rect { 0, 0, 320, 568 }));

    auto output = metadataOutput(*session);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->metadataObjectTypes(), std::vector<std::string> { MetadataObjectTypeQRCode });
    EXPECT_EQ(output->metadataObjectsCallbackQueue()->label(), "scanQR");
    EXPECT_EQ(output->metadataObjectsDelegate().get(), static_cast<CaptureMetadataOutputObjectsDelegate*>(screen.get()));
    // The square (48, 172, 224, 224) on the scene camera's 720 x 1280 frame under aspect fill.
    Rect expected = CaptureVideoPreviewLayer::rectOfInterestForRect({ 48, 172, 224, 224 }, { 320, 568 }, { 720, 1280 }, VideoGravity::ResizeAspectFill);
    Rect area = output->rectOfInterest();
    EXPECT_NEAR(area.x(), expected.x(), 1e-9);
    EXPECT_NEAR(area.y(), expected.y(), 1e-9);
    EXPECT_NEAR(area.width(), expected.width(), 1e-9);
    EXPECT_NEAR(area.height(), expected.height(), 1e-9);
    // Besides matching the platform's conversion, x is pinned to 0.15, the same ratio as 48 / 320.
    EXPECT_NEAR(area.x(), 0.15, 1e-9);
}

// The back button stops the camera first, then dismisses; "cancel" arrives once the screen has gone.
TEST_F(ScanFlow, BackButtonStopsTheCameraAndAnswersCancelAfterTheDismissal)
{
    present();
    PUMP_UNTIL(!ViewController::isTransitionInProgress());
    auto session = screen->captureSession();
    ASSERT_TRUE(session && session->isRunning());
    auto layer = screen->videoPreviewLayer();

    // The teardown happens within tapBack itself, so the checks right after it need no pumping.
    tapBack(*screen);
    EXPECT_FALSE(session->isRunning());
    EXPECT_FALSE(screen->captureSession());
    EXPECT_EQ(layer->superlayer(), nullptr);
    EXPECT_EQ(screen->videoPreviewLayer(), layer) << "the field keeps the layer";
    EXPECT_TRUE(screen->scanLineView()->layer()->animations().empty());
    EXPECT_TRUE(answers.empty()) << "cancel comes after the dismissal";
    tapBack(*screen); // during the dismissal: nothing
    PUMP_UNTIL(!answers.empty());
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // Pumping on after the first answer gives a late second answer time to show up.
    hybridtest::pumpFor(std::chrono::milliseconds(60));
    EXPECT_EQ(answers, std::vector<std::string> { "cancel:cancel" });
}

TEST_F(ScanFlow, NoCameraShowsTheAlertAndTheBackButtonStillCancels)
{
    // An empty device list means no camera at all, which leads to the alert rather than a session.
    setDevice({ { "camera", { { "devices", nlohmann::json::array() } } } });
    present();
    PUMP_UNTIL(std::dynamic_pointer_cast<AlertController>(window->topViewController()) && !ViewController::isTransitionInProgress());
    auto alert = std::dynamic_pointer_cast<AlertController>(window->topViewController());
    EXPECT_EQ(alert->alertTitle(), "Failure");
    EXPECT_EQ(alert->message(), "This deivce does not support QR scan");
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(alert->actions()[0]->title(), "OK");
    EXPECT_EQ(alert->actions()[0]->style(), AlertActionStyle::Cancel);
    // With no camera the preview is hidden, unlike the refused-permission case below, where it
    // stays visible.
    EXPECT_TRUE(screen->previewView()->isHidden());
    EXPECT_FALSE(screen->captureSession());
    EXPECT_TRUE(screen->scanLineView()->layer()->animations().empty());

    // Pressing OK returns to the screen and gives no answer; only the back button ends the scan.
    alert->press(alert->actions()[0]);
    PUMP_UNTIL(window->topViewController() == screen && !ViewController::isTransitionInProgress());
    EXPECT_TRUE(answers.empty());
    tapBack(*screen);
    PUMP_UNTIL(!answers.empty());
    EXPECT_EQ(answers, std::vector<std::string> { "cancel:cancel" });
}

TEST_F(ScanFlow, RefusedCameraLogsTheErrorAndStartsNothing)
{
    setDevice({ { "camera", { { "permission", "denied" } } } });
    present();
    PUMP_UNTIL(!ViewController::isTransitionInProgress());
    // The refusal shows up only as this log line, while the session and the preview layer stay
    // unset.
    EXPECT_NE(log().find("error:Cannot use Back Camera: this app is not authorized to use the camera."), std::string::npos) << log();
    EXPECT_FALSE(screen->previewView()->isHidden());
    EXPECT_FALSE(screen->captureSession());
    EXPECT_FALSE(screen->videoPreviewLayer());
    EXPECT_TRUE(screen->scanLineView()->layer()->animations().empty());
    tapBack(*screen);
    PUMP_UNTIL(!answers.empty());
    EXPECT_EQ(answers, std::vector<std::string> { "cancel:cancel" });
}

namespace {

// Runs the metadata callback on a thread of its own, as "scanQR" does, while the main loop turns.
void deliverFromAnotherThread(ScanViewController& screen, CaptureMetadataOutput& output,
    const std::vector<std::shared_ptr<const MetadataObject>>& objects)
{
    std::atomic<bool> returned { false };
    std::thread queue([&] {
        screen.captureOutputDidOutputMetadataObjects(output, objects);
        returned = true;
    });
    // The main loop keeps turning until the callback returns, so anything it hands to the main
    // thread can run meanwhile.
    bool done = hybridtest::pumpUntil([&] { return returned.load(); });
    // Joined before the assertion: a failed ASSERT returns at once, and destroying a
    // still-joinable std::thread would terminate the program.
    queue.join();
    ASSERT_TRUE(done);
}

}

// A decoded text: the camera stops on the main thread before the hand-over, the finish block gets the
// text while the dismissal has only begun, and the dismissal's end logs the text.
TEST_F(ScanFlow, DecodedTextReachesTheFinishBlockOnceBeforeTheScreenHasGone)
{
    present();
    PUMP_UNTIL(!ViewController::isTransitionInProgress());
    auto session = screen->captureSession();
    ASSERT_TRUE(session && session->isRunning());
    auto output = metadataOutput(*session);

    // Nothing, then a code without text: ignored, scanning goes on.
    deliverFromAnotherThread(*screen, *output, {});
    // An empty list does not even reach the "has something" log line.
    EXPECT_EQ(log().find("has something"), std::string::npos);
    // A code with no text is seen but ignored: the session keeps running and no result is logged.
    deliverFromAnotherThread(*screen, *output, qr(std::nullopt));
    EXPECT_TRUE(session->isRunning());
    EXPECT_EQ(log().find("Scan result = "), std::string::npos);

    // Two codes: the first one counts.
    auto two = qr("abc");
    two.push_back(qr("second")[0]);
    deliverFromAnotherThread(*screen, *output, two);
    // By the time the callback has returned, the session is stopped and released.
    EXPECT_FALSE(session->isRunning());
    EXPECT_FALSE(screen->captureSession());
    PUMP_UNTIL(!answers.empty());
    EXPECT_EQ(answers, std::vector<std::string> { "finish:abc" });
    EXPECT_FALSE(dismissedWhenFinished) << "the finish block runs while the dismissal has only begun";

    // A callback already queued, and the back button during the dismissal, change nothing.
    deliverFromAnotherThread(*screen, *output, qr("late"));
    tapBack(*screen);
    PUMP_UNTIL(!root->presentedViewController() && !ViewController::isTransitionInProgress());
    // Extra pumping lets any answer from the late callback or the second tap arrive before the
    // answers are compared.
    hybridtest::pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(answers, std::vector<std::string> { "finish:abc" });
    std::string text = log();
    // The log lines come in this order, with the text right after the prefix.
    EXPECT_NE(text.find("has something\nScan result = abc\n"), std::string::npos) << text;
    // The text on a line of its own is searched only after the "Scan result" line, so that line
    // itself cannot match.
    EXPECT_NE(text.find("\nabc\n", text.find("Scan result = abc")), std::string::npos) << "the dismissal's end logs the text\n" << text;
}

TEST_F(ScanFlow, WithoutAFinishBlockTheHintShowsTheTextAndTheBackButtonStillCancels)
{
    present(false, true);
    PUMP_UNTIL(!ViewController::isTransitionInProgress());
    auto session = screen->captureSession();
    ASSERT_TRUE(session);
    auto output = metadataOutput(*session);
    ASSERT_TRUE(output);
    deliverFromAnotherThread(*screen, *output, qr("hello 扫一扫"));
    // The label changes only once the main loop has turned, hence the pumping.
    PUMP_UNTIL(screen->titleLabel()->text() == "hello 扫一扫");
    EXPECT_FALSE(session->isRunning());
    // With no finish block the screen stays up after a read.
    EXPECT_EQ(root->presentedViewController(), screen);
    deliverFromAnotherThread(*screen, *output, qr("other"));
    // Pumping gives the second code time to change the label, were it taken.
    hybridtest::pumpFor(std::chrono::milliseconds(30));
    EXPECT_EQ(screen->titleLabel()->text(), "hello 扫一扫") << "detection ended with the first text";
    tapBack(*screen);
    PUMP_UNTIL(!answers.empty());
    EXPECT_EQ(answers, std::vector<std::string> { "cancel:cancel" });
}

// The mended race: a callback that takes a text on "scanQR" and the back button on the main thread,
// in either order and in between, always give exactly one answer.
TEST_F(ScanFlow, TextAgainstBackButtonNeverGivesTwoAnswers)
{
    // No camera runs: the callback is driven by hand.
    setDevice({ { "camera", { { "permission", "denied" } } } });
    // The output is made on its own, because the refused permission leaves the screen with no
    // session to take one from.
    auto output = CaptureMetadataOutput::create();
    int finished = 0;
    int cancelled = 0;
    // Each round varies both delays: 6 spin lengths on the thread and 4 on the main side repeat
    // every 12 rounds, so 24 rounds play each pairing twice.
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        answers.clear();
        present();
        PUMP_UNTIL(!ViewController::isTransitionInProgress());
        std::atomic<bool> go { false };
        std::atomic<bool> returned { false };
        std::thread queue([&, spin = (round % 6) * 20] {
            // The thread waits for `go` so that it starts close to the back tap rather than at
            // thread creation.
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < spin; ++i)
                std::this_thread::yield();
            screen->captureOutputDidOutputMetadataObjects(*output, qr("abc"));
            returned = true;
        });
        go = true;
        for (int i = 0; i < (round % 4) * 30; ++i)
            std::this_thread::yield();
        tapBack(*screen);
        // All conditions must hold together: the callback has returned, an answer came, and the
        // dismissal has finished.
        bool done = hybridtest::pumpUntil([&] { return returned && !answers.empty() && !root->presentedViewController() && !ViewController::isTransitionInProgress(); });
        queue.join();
        ASSERT_TRUE(done);
        hybridtest::pumpFor(std::chrono::milliseconds(40));
        ASSERT_EQ(answers.size(), 1u);
        // Each comparison adds 1 or 0, tallying which side won the round.
        finished += answers[0] == "finish:abc";
        cancelled += answers[0] == "cancel:cancel";
    }
    // Every round ended in one of the two answers, whichever side won.
    EXPECT_EQ(finished + cancelled, 24);
    // The split is only recorded, not asserted, since timing decides it.
    RecordProperty("finished", finished);
    RecordProperty("cancelled", cancelled);
}

// Both orders of the race above, each fixed, so that neither goes untested whatever the timing: the
// first of the two gives the one answer.
TEST_F(ScanFlow, TextAgainstBackButtonInEitherFixedOrderAnswersTheFirst)
{
    setDevice({ { "camera", { { "permission", "denied" } } } });
    auto output = CaptureMetadataOutput::create();
    struct Case {
        bool textFirst;
        const char* answer;
    };
    // Each case names the order and the single answer that the first event must win.
    for (auto [textFirst, expected] : { Case { true, "finish:abc" }, Case { false, "cancel:cancel" } }) {
        SCOPED_TRACE(textFirst ? "text first" : "back button first");
        answers.clear();
        present();
        PUMP_UNTIL(!ViewController::isTransitionInProgress());
        if (textFirst) {
            deliverFromAnotherThread(*screen, *output, qr("abc"));
            // The tap comes while the dismissal started by the text is running, and must add
            // nothing.
            tapBack(*screen);
        } else {
            tapBack(*screen);
            // The text arrives after the back tap has begun the teardown and must add nothing.
            deliverFromAnotherThread(*screen, *output, qr("abc"));
        }
        PUMP_UNTIL(!answers.empty() && !root->presentedViewController() && !ViewController::isTransitionInProgress());
        hybridtest::pumpFor(std::chrono::milliseconds(40));
        EXPECT_EQ(answers, std::vector<std::string> { expected });
    }
}
