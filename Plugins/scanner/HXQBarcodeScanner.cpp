#include "Plugins/scanner/HXQBarcodeScanner.h"

#include "Plugins/scanner/HXQqrProcessor.h"
#include "kestrin/CallResult.h"
#include "kestrin/ShellServices.h"
#include "platform/runloop/Timer.h"

#include <optional>

using kestrin::CallResult;
using kestrin::ResultStatus;

HXQBarcodeScanner::HXQBarcodeScanner()
{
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
