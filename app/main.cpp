/*
 * Registers the built-in plug-ins and installs the render, capture and local-authentication
 * services, then hands control to ApplicationMain::run. run gets a factory for the application
 * delegate and defaults made of the staged sample bundle and the push-payload file reader.
 */
#include "app/AppDelegate.h"
#include "app/PluginClasses.h"
#include "platform/capture/CaptureService.h"
#include "platform/localauth/LocalAuthentication.h"
#include "platform/notifications/PushCommand.h"
#include "platform/render/RenderHost.h"
#include "platform/uikit/ApplicationMain.h"

#include <filesystem>
#include <system_error>

namespace {

// The sample bundle that the build stages beside the binary's folder: build/bin/hybrid-app uses
// build/bundle unless --bundle names another.
std::filesystem::path stagedSampleBundle()
{
    std::error_code error;
    // This relies on the Linux /proc link to the running binary. When it cannot be read, the
    // build-time HYBRID_STAGED_BUNDLE path is used instead.
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return HYBRID_STAGED_BUNDLE;
    // Two levels up, then into bundle: /x/build/bin/hybrid-app gives /x/build/bundle.
    return executable.parent_path().parent_path() / "bundle";
}

}

int main(int argc, char** argv)
{
    PluginClasses::registerAll();
    platform::RenderHost::install();
    platform::CaptureService::install();
    platform::LocalAuthentication::install();
    return platform::ApplicationMain::run(argc, argv, [] { return AppDelegate::create(); },
        platform::ApplicationMain::Defaults { stagedSampleBundle(), &platform::PushCommand::readPayloadFile });
}
