#include "Plugins/scanner/HXQBarcodeScanner.h"

#include "Plugins/scanner/HXQqrProcessor.h"
#include "Plugins/scanner/ScanViewController.h"
#include "kestrin/CallResult.h"
#include "kestrin/ShellServices.h"
#include "kestrin/ShellViewController.h"
#include "platform/capture/CaptureSession.h"
#include "platform/foundation/ClassLookup.h"
#include "platform/runloop/Timer.h"

#include <optional>

using kestrin::CallResult;
using kestrin::ResultStatus;

HXQBarcodeScanner::HXQBarcodeScanner()
{
    registerAction("scan", &HXQBarcodeScanner::scan);
    registerAction("encode", &HXQBarcodeScanner::encode);
}

void HXQBarcodeScanner::encode(const kestrin::PluginCommand& command)
{
    if (command.argCount() == 0) {
        returnError("Too few arguments!", command.callbackRef());
        return;
    }

    std::optional<std::string> text;
    const auto& argument = command.argList()[0];
    if (argument.is_object()) {
        auto data = argument.find("data");
        if (data != argument.end() && data->is_string())
            text = data->get<std::string>();
    }

    auto maker = HXQqrProcessor::initWithPlugin(std::static_pointer_cast<HXQBarcodeScanner>(shared_from_this()),
        command.callbackRef(), std::move(text));
    // The timer holds the maker until it has answered; the answer never comes inside this call.
    platform::Timer::create(std::chrono::milliseconds(0), false, [maker](platform::Timer&) { maker->generateImage(); })
        ->schedule();
}

std::optional<std::string> HXQBarcodeScanner::isScanNotPossible()
{
    if (!platform::ClassLookup::classNamed<platform::CaptureSession>("AVCaptureSession"))
        return std::string("AVFoundation Framework not available");
    return std::nullopt;
}

void HXQBarcodeScanner::scan(const kestrin::PluginCommand& command)
{
    const std::string callback = command.callbackRef();
    if (auto refusal = isScanNotPossible()) {
        returnError(*refusal, callback);
        return;
    }
    auto self = std::static_pointer_cast<HXQBarcodeScanner>(shared_from_this());
    auto cancel = [self, callback](const std::string& text) {
        if (auto services = self->shellServices())
            services->sendResult(CallResult::textResult(ResultStatus::Error, text), callback);
    };
    // Settled here: a screen presented over the shell's already would refuse this one and the page
    // would wait for ever, so the call is cancelled at once. A screen still waiting to be presented
    // counts as up; a screen on its way out does not: the new one is presented once it has gone.
    auto controller = shellController();
    auto shown = controller ? controller->presentedViewController() : nullptr;
    if (!controller || (shown && !shown->isBeingDismissed()) || controller->hasPendingPresentation()) {
        cancel("cancel");
        return;
    }
    auto screen = ScanViewController::create();
    screen->setParVC(controller);
    screen->setCancelScanAction(cancel);
    screen->setFinishScanAction([self, callback](const std::string& text) {
        if (auto services = self->shellServices())
            services->sendResult(CallResult::mapResult(ResultStatus::Ok, { { "text", text }, { "format", "QR_CODE" }, { "cancelled", 0 } }), callback);
    });
    // Should the platform still refuse it when its turn comes, the screen never shows and its blocks
    // never run: the refusal is the cancellation.
    controller->presentViewController(screen, true, {}, [cancel] { cancel("cancel"); });
}

void HXQBarcodeScanner::returnError(const std::string& message, const std::string& callback)
{
    if (auto services = shellServices())
        services->sendResult(CallResult::textResult(ResultStatus::Ok, message), callback);
}

void HXQBarcodeScanner::returnImage(const std::string& filePath, const std::string& format, const std::string& callback)
{
    if (auto services = shellServices())
        services->sendResult(CallResult::mapResult(ResultStatus::Ok, { { "format", format }, { "file", filePath } }), callback);
}
