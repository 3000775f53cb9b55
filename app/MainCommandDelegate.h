#pragma once

#include "kestrin/ShellServices.h"

#include <filesystem>

// The app's services object: the shell's own, except that every page-relative resource resolves into
// the installed copy of the web content in the documents folder rather than into the package.
class MainCommandDelegate : public kestrin::ShellServices {
public:
    static std::shared_ptr<MainCommandDelegate> create(std::weak_ptr<kestrin::ShellViewController> controller);
    explicit MainCommandDelegate(std::weak_ptr<kestrin::ShellViewController> controller);

    // `path` appended unchanged under Documents/www. The file is not looked up: the answer is the
    // same whether or not it exists.
    std::optional<std::string> resolveResource(const std::string& path) override;
    // The shell's own answer; every call from the page passes here.
    std::shared_ptr<kestrin::ShellPlugin> findPlugin(const std::string& serviceName) override;

    // The installed web folder, Documents/www.
    static std::filesystem::path installedWebFolder();
};
