#pragma once

#include "kestrin/ShellPlugin.h"

#include <optional>
#include <string>

// The scanner plug-in: the page scans a QR code with the camera (`scan`) and has a QR-code image file
// made from a text (`encode`). Every answer of the scanner leaves through this class, through its two
// result makers or the two blocks that `scan` gives the scanning screen; the plug-in keeps no state of
// its own and logs nothing. Each page action is a method registered by name in the constructor.
class HXQBarcodeScanner : public kestrin::ShellPlugin {
public:
    HXQBarcodeScanner();

    // Argument 0 is an object whose member "data" is the text to encode. An empty argument list is
    // refused at once with "Too few arguments!"; otherwise an `HXQqrProcessor` answers on a later turn
    // of the main run loop. An argument that is not an object, or a "data" that is not text, counts as
    // no text: the maker then answers with a blank picture.
    void encode(const kestrin::PluginCommand& command);
    // Presents the scanning screen over the shell's screen; the screen's one outcome answers later:
    // {"text", "format": "QR_CODE", "cancelled": 0} with Ok, or "cancel" with Error. The refusal
    // "AVFoundation Framework not available" comes at once when the camera-capture facility is
    // missing. Any argument list is accepted and ignored. While the shell's screen already shows
    // another screen, or one waits to be shown over it, the call is answered "cancel" at once and no
    // camera starts; so is a presentation the platform refuses later.
    void scan(const kestrin::PluginCommand& command);
    // "AVFoundation Framework not available" when the class "AVCaptureSession" cannot be looked up.
    static std::optional<std::string> isScanNotPossible();

    // Answers `callback` with status Ok and the text `message`.
    void returnError(const std::string& message, const std::string& callback);
    // Answers `callback` with status Ok and {"format": format, "file": filePath}.
    void returnImage(const std::string& filePath, const std::string& format, const std::string& callback);
};
