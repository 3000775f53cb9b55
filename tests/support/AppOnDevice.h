#pragma once

#include "platform/device/DeviceFolder.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>

namespace hybridtest {

// A test that runs as an installed application: a device folder at `dir/device`, made the current
// device, and an application package at `dir/App.app` with `infoPlist`, made the main bundle. `open`
// is called from SetUp under ASSERT_NO_FATAL_FAILURE, `close` from TearDown.
struct AppOnDevice {
    std::shared_ptr<platform::DeviceFolder> device;

    void open(const std::filesystem::path& dir, const nlohmann::json& infoPlist)
    {
        auto opened = platform::DeviceFolder::open(dir / "device");
        ASSERT_TRUE(opened) << opened.error();
        device = *opened;
        platform::DeviceFolder::setCurrent(device);
        std::filesystem::create_directories(dir / "App.app");
        ASSERT_TRUE(platform::PropertyList::writeFile(dir / "App.app/Info.plist", infoPlist));
        ASSERT_TRUE(platform::Bundle::setMainBundle(dir / "App.app"));
    }

    void close()
    {
        platform::DeviceFolder::setCurrent(nullptr);
        device = nullptr;
    }

    void setSettings(const nlohmann::json& patch)
    {
        auto updated = device->settings().update(patch);
        ASSERT_TRUE(updated) << updated.error();
    }
};

}
