#include "app/MainCommandDelegate.h"

#include "platform/foundation/FileManager.h"

std::shared_ptr<MainCommandDelegate> MainCommandDelegate::create(std::weak_ptr<kestrin::ShellViewController> controller)
{
    return std::make_shared<MainCommandDelegate>(std::move(controller));
}

MainCommandDelegate::MainCommandDelegate(std::weak_ptr<kestrin::ShellViewController> controller)
    : kestrin::ShellServices(std::move(controller))
{
}

std::filesystem::path MainCommandDelegate::installedWebFolder()
{
    return platform::FileManager::URLsForDirectory(platform::SearchPathDirectory::Documents).back() / "www";
}

std::optional<std::string> MainCommandDelegate::resolveResource(const std::string& path)
{
    // Appended as text: a path joined with `/` would replace the whole folder when `path` starts
    // with "/", and nothing here is meant to leave the installed folder that way.
    return installedWebFolder().string() + "/" + path;
}

std::shared_ptr<kestrin::ShellPlugin> MainCommandDelegate::findPlugin(const std::string& serviceName)
{
    return kestrin::ShellServices::findPlugin(serviceName);
}
