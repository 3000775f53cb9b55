#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class HXQBarcodeScanner;

// Makes the QR-code picture of one `encode` call: the code of the text's bytes, enlarged without
// smoothing onto a `size` × `size` picture, stored as a JPEG of the best quality in the application's
// temporary folder under the one name "tmpqrcode.jpeg" (written atomically, so a reader never sees
// half a file and a failed write leaves the earlier file as it was), and answered with the file's
// absolute path through the plug-in's `returnImage`. With no text the picture is blank (white). A
// text that no code can hold, or a picture that cannot be encoded or written, is answered through
// `returnError` with a line saying why. Everything runs on the main thread; the maker logs nothing.
class HXQqrProcessor {
public:
    static constexpr const char* fileName = "tmpqrcode.jpeg";
    static constexpr const char* format = "QR_CODE";

    static std::shared_ptr<HXQqrProcessor> initWithPlugin(std::shared_ptr<HXQBarcodeScanner> plugin, std::string callback,
        std::optional<std::string> stringToEncode);

    // Makes the picture, writes the file and sends the one answer. Called once per maker.
    void generateImage();

    const std::shared_ptr<HXQBarcodeScanner>& plugin() const { return m_plugin; }
    void setPlugin(std::shared_ptr<HXQBarcodeScanner> plugin) { m_plugin = std::move(plugin); }
    const std::string& callback() const { return m_callback; }
    void setCallback(std::string callback) { m_callback = std::move(callback); }
    const std::optional<std::string>& stringToEncode() const { return m_stringToEncode; }
    void setStringToEncode(std::optional<std::string> text) { m_stringToEncode = std::move(text); }
    int64_t size() const { return m_size; }
    void setSize(int64_t size) { m_size = size; }

    // The temporary folder joined with `fileName`.
    static std::filesystem::path filePath();

private:
    HXQqrProcessor() = default;

    std::shared_ptr<HXQBarcodeScanner> m_plugin;
    std::string m_callback;
    std::optional<std::string> m_stringToEncode;
    int64_t m_size { 300 };
};
