#include "Plugins/cache/VerlintUtil.h"

#include "kestrin/ShellServices.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/TextBool.h"
#include "platform/webkit/URLCache.h"

#include <cstdio>
#include <unistd.h>

VerlintUtil::VerlintUtil()
{
    registerAction("removeWebviewCache", &VerlintUtil::removeWebviewCache);
}

void VerlintUtil::removeWebviewCache(const kestrin::PluginCommand& command)
{
    platform::Log::line("Kestrin iOS Cache.clear() called.");
    if (auto services = shellServices()) {
        // The plug-in is held weakly: the shell may drop it before the background work runs.
        std::weak_ptr<VerlintUtil> weakSelf = std::static_pointer_cast<VerlintUtil>(shared_from_this());
        services->runOffMain([weakSelf] {
            if (auto self = weakSelf.lock())
                self->clearSharedCache();
            else
                platform::URLCache::sharedURLCache()->removeAllCachedResponses();
        });
    }
    if (exitFlag(command.argList()))
        endProcess(0);
}

bool VerlintUtil::exitFlag(const nlohmann::json& argList)
{
    if (!argList.is_array() || argList.empty())
        return false;
    const auto& value = argList[0];
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0.0;
    if (!value.is_string())
        return false;

    return platform::TextBool::value(value.get_ref<const std::string&>());
}

void VerlintUtil::clearSharedCache()
{
    platform::URLCache::sharedURLCache()->removeAllCachedResponses();
}

void VerlintUtil::endProcess(int status)
{
    // Ends at once, as the page asked, without running static destructors: the clearing handed to the
    // background queue may still be running and must not meet half-destroyed globals.
    std::fflush(nullptr);
    _exit(status);
}
