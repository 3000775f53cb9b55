/*
 * Holds the device's settings as an immutable JSON snapshot swapped under a mutex, so readers on
 * any thread take a shared pointer and never see a half-changed value. load writes defaults when
 * the file is missing, and otherwise reads and validates it. update and reload are serialized by a
 * second mutex; update merges a patch into both the file and the in-memory values and writes
 * atomically only when both results validate. Accessors fall back to built-in values for keys the
 * file leaves out.
 */
#include "platform/device/DeviceSettings.h"

#include "platform/foundation/FileManager.h"

#include <algorithm>

namespace fs = std::filesystem;
using nlohmann::json;

namespace platform {

namespace {

std::string jsonText(const json& value)
{
    // Indented two spaces with a final newline, so a hand edit meets a readable file; invalid
    // UTF-8 is replaced rather than thrown.
    return value.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}

DeviceSettings::DeviceSettings(fs::path file, json values)
    : m_file(std::move(file))
    , m_values(std::make_shared<const json>(std::move(values)))
{
}

// A caller keeps using the returned values unchanged even after replace installs newer ones.
std::shared_ptr<const json> DeviceSettings::snapshot() const
{
    std::lock_guard lock(m_valuesMutex);
    return m_values;
}

void DeviceSettings::replace(json values)
{
    // The new object is built outside the lock, which then guards only the pointer swap.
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

Result<json> DeviceSettings::read(const fs::path& file)
{
    auto contents = FileManager::contentsAtPath(file);
    if (!contents)
        return Result<json>::failure("cannot read the device settings " + file.string());
    // The parser stops at a NUL byte as at the end of the text; whatever follows it would be lost
    // without a word.
    if (contents->find('\0') != std::string::npos)
        return Result<json>::failure("the device settings " + file.string() + " hold a NUL byte and are not valid JSON");
    // Parsed without exceptions; a failed parse yields a discarded value.
    json values = json::parse(*contents, nullptr, false);
    if (values.is_discarded())
        return Result<json>::failure("the device settings " + file.string() + " are not valid JSON");
    if (auto valid = validate(values, file); !valid)
        return Result<json>::failure(valid.error());
    return values;
}

Result<std::unique_ptr<DeviceSettings>> DeviceSettings::load(const fs::path& file)
{
    using R = Result<std::unique_ptr<DeviceSettings>>;
    // A missing file is written with defaults at once, so the folder always holds a settings file
    // to edit.
    if (!FileManager::fileExists(file)) {
        json values = defaults();
        auto written = FileManager::writeAtomically(file, jsonText(values));
        if (!written)
            return R::failure("cannot create the device settings: " + written.error());
        return std::unique_ptr<DeviceSettings>(new DeviceSettings(file, std::move(values)));
    }
    auto values = read(file);
    if (!values)
        return R::failure(values.error());
    return std::unique_ptr<DeviceSettings>(new DeviceSettings(file, std::move(*values)));
}

Status DeviceSettings::validate(const json& values, const fs::path& file)
{
    auto fail = [&](const std::string& message) { return Status::failure("the device settings " + file.string() + ": " + message); };
    if (!values.is_object())
        return fail("the top level is not a JSON object");
    // Every key is optional, since an absent key keeps its accessor's fallback; keys not named
    // here are accepted unchecked.
    if (values.contains("systemVersion") && !values["systemVersion"].is_string())
        return fail("\"systemVersion\" must be a text such as \"12.0\"");
    // A side under one point is drawn zero pixels wide: nothing of the page would show.
    for (const char* key : { "screenWidth", "screenHeight" }) {
        // The negated >= comparison also rejects NaN, which fails every comparison and would slip
        // past a plain < test.
        if (values.contains(key) && (!values[key].is_number() || !(values[key].get<double>() >= MinimumScreenSide) || values[key].get<double>() > MaximumScreenSide))
            return fail(std::string("\"") + key + "\" must be a number of points from " + std::to_string(MinimumScreenSide) + " to " + std::to_string(MaximumScreenSide));
    }
    if (values.contains("foundationVersion") && (!values["foundationVersion"].is_number() || values["foundationVersion"].get<double>() < 0))
        return fail("\"foundationVersion\" must be a number, 0 or more");
    if (values.contains("statusBarHeight")) {
        const auto& height = values["statusBarHeight"];
        // Checked against the screen height in these same values, or 667 when that key is absent.
        // For example, screenHeight 500 with statusBarHeight 600 is refused.
        const double screenHeight = values.value("screenHeight", defaults()["screenHeight"].get<double>());
        if (!height.is_number() || !(height.get<double>() >= 0) || height.get<double>() > screenHeight)
            return fail("\"statusBarHeight\" must be a number of points from 0 to the screen's height");
    }
    if (values.contains("missingClasses")) {
        const auto& missing = values["missingClasses"];
        if (!missing.is_array() || !std::all_of(missing.begin(), missing.end(), [](const json& name) { return name.is_string(); }))
            return fail("\"missingClasses\" must be a list of class names (texts) such as [\"LAContext\"]");
    }
    if (values.contains("openUrlMode")) {
        auto& mode = values["openUrlMode"];
        // Any other text is refused, so openUrlMode() returns only "open" or "log".
        if (!mode.is_string() || (mode != "open" && mode != "log"))
            return fail("\"openUrlMode\" must be \"open\" or \"log\"");
    }
    return Status::success();
}

std::string DeviceSettings::systemVersion() const
{
    // These fallbacks match defaults(). validate has already checked the type of each present key,
    // so value() finds the type it expects.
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
    // Serializes update and reload, so two writers cannot each merge onto the same file contents
    // and lose one change. Readers take only m_valuesMutex and are not held up by the file work.
    std::lock_guard lock(m_writeMutex);
    // The patch goes onto the file as it is now, so that keys changed by hand since the device was
    // read stay as they are; a file that cannot be read is left alone.
    auto onDisk = read(m_file);
    if (!onDisk)
        return Status::failure(onDisk.error() + "; nothing was changed");
    json file = std::move(*onDisk);
    // A JSON merge patch: a null deletes a key, an object merges key by key, and any other value
    // replaces. For example, {"screenWidth": null} brings back the 375 fallback.
    file.merge_patch(mergePatch);
    // The same patch is applied to the in-memory values, which may differ from a file edited by
    // hand since loading; such hand edits reach memory only through reload.
    json values = *snapshot();
    values.merge_patch(mergePatch);
    // Both results must validate before anything is written, so a patch that is invalid against
    // either one changes neither.
    for (const json* patched : { &file, &values }) {
        if (auto valid = validate(*patched, m_file); !valid)
            return valid;
    }
    if (auto written = FileManager::writeAtomically(m_file, jsonText(file)); !written)
        return written;
    // Memory changes only after the file was written.
    replace(std::move(values));
    return Status::success();
}

Status DeviceSettings::reload()
{
    std::lock_guard lock(m_writeMutex);
    // A deleted file is rewritten with defaults by load, so reload then restores the defaults both
    // on disk and in memory.
    auto loaded = load(m_file);
    if (!loaded)
        return Status::failure(loaded.error());
    // Only the values of the freshly loaded object are taken; the object itself is dropped, so
    // references to this DeviceSettings stay valid.
    replace(*loaded.value()->snapshot());
    return Status::success();
}

}
