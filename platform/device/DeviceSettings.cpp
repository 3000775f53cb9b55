#include "platform/device/DeviceSettings.h"

#include "platform/foundation/FileManager.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace platform {

namespace {

std::string jsonText(const json& value)
{
    return value.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}

DeviceSettings::DeviceSettings(fs::path file, json values)
    : m_file(std::move(file))
    , m_values(std::make_shared<const json>(std::move(values)))
{
}

std::shared_ptr<const json> DeviceSettings::snapshot() const
{
    std::lock_guard lock(m_valuesMutex);
    return m_values;
}

void DeviceSettings::replace(json values)
{
    auto fresh = std::make_shared<const json>(std::move(values));
    std::lock_guard lock(m_valuesMutex);
    m_values = std::move(fresh);
}

json DeviceSettings::defaults()
{
    return {
        { "systemVersion", "12.0" },
        { "screenWidth", 375 },
        { "screenHeight", 667 },
        { "statusBarHeight", 20 },
        { "openUrlMode", "open" },
        { "foundationVersion", 1556.0 },
    };
}

Result<std::unique_ptr<DeviceSettings>> DeviceSettings::load(const fs::path& file)
{
    using R = Result<std::unique_ptr<DeviceSettings>>;
    if (!FileManager::fileExists(file)) {
        json values = defaults();
        auto written = FileManager::writeAtomically(file, jsonText(values));
        if (!written)
            return R::failure("cannot create the device settings: " + written.error());
        return std::unique_ptr<DeviceSettings>(new DeviceSettings(file, std::move(values)));
    }
    auto contents = FileManager::contentsAtPath(file);
    if (!contents)
        return R::failure("cannot read the device settings " + file.string());
    // The parser stops at a NUL byte as at the end of the text; whatever follows it would be lost
    // without a word.
    if (contents->find('\0') != std::string::npos)
        return R::failure("the device settings " + file.string() + " hold a NUL byte and are not valid JSON");
    json values = json::parse(*contents, nullptr, false);
    if (values.is_discarded())
        return R::failure("the device settings " + file.string() + " are not valid JSON");
    if (auto valid = validate(values, file); !valid)
        return R::failure(valid.error());
    return std::unique_ptr<DeviceSettings>(new DeviceSettings(file, std::move(values)));
}

Status DeviceSettings::validate(const json& values, const fs::path& file)
{
    auto fail = [&](const std::string& message) { return Status::failure("the device settings " + file.string() + ": " + message); };
    if (!values.is_object())
        return fail("the top level is not a JSON object");
    if (values.contains("systemVersion") && !values["systemVersion"].is_string())
        return fail("\"systemVersion\" must be a text such as \"12.0\"");
    for (const char* key : { "screenWidth", "screenHeight" }) {
        if (values.contains(key) && (!values[key].is_number() || !(values[key].get<double>() > 0) || values[key].get<double>() > MaximumScreenSide))
            return fail(std::string("\"") + key + "\" must be a number of points above 0 and at most " + std::to_string(MaximumScreenSide));
    }
    for (const char* key : { "statusBarHeight", "foundationVersion" }) {
        if (values.contains(key) && (!values[key].is_number() || values[key].get<double>() < 0))
            return fail(std::string("\"") + key + "\" must be a number, 0 or more");
    }
    if (values.contains("openUrlMode")) {
        auto& mode = values["openUrlMode"];
        if (!mode.is_string() || (mode != "open" && mode != "log"))
            return fail("\"openUrlMode\" must be \"open\" or \"log\"");
    }
    return Status::success();
}

std::string DeviceSettings::systemVersion() const
{
    return snapshot()->value("systemVersion", std::string("12.0"));
}

double DeviceSettings::screenWidth() const
{
    return snapshot()->value("screenWidth", 375.0);
}

double DeviceSettings::screenHeight() const
{
    return snapshot()->value("screenHeight", 667.0);
}

double DeviceSettings::statusBarHeight() const
{
    return snapshot()->value("statusBarHeight", 20.0);
}

std::string DeviceSettings::openUrlMode() const
{
    return snapshot()->value("openUrlMode", std::string("open"));
}

double DeviceSettings::foundationVersionNumber() const
{
    return snapshot()->value("foundationVersion", 1556.0);
}

Status DeviceSettings::update(const json& mergePatch)
{
    std::lock_guard lock(m_writeMutex);
    json patched = *snapshot();
    patched.merge_patch(mergePatch);
    if (auto valid = validate(patched, m_file); !valid)
        return valid;
    if (auto written = FileManager::writeAtomically(m_file, jsonText(patched)); !written)
        return written;
    replace(std::move(patched));
    return Status::success();
}

Status DeviceSettings::reload()
{
    std::lock_guard lock(m_writeMutex);
    auto loaded = load(m_file);
    if (!loaded)
        return Status::failure(loaded.error());
    replace(*loaded.value()->snapshot());
    return Status::success();
}

}
