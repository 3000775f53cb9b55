#pragma once

#include "kestrin/ShellPlugin.h"

#include <string>

// The scanner plug-in: the page has a QR-code image file made from a text (`encode`). Every answer of
// the scanner leaves through this class, through its two result makers; the plug-in keeps no state of
// its own and logs nothing. Each page action is a method registered by name in the constructor.
class HXQBarcodeScanner : public kestrin::ShellPlugin {
public:
    HXQBarcodeScanner();

    // Argument 0 is an object whose member "data" is the text to encode. An empty argument list is
    // refused at once with "Too few arguments!"; otherwise an `HXQqrProcessor` answers on a later turn
    // of the main run loop. An argument that is not an object, or a "data" that is not text, counts as
    // no text: the maker then answers with a blank picture.
    void encode(const kestrin::PluginCommand& command);

    // Answers `callback` with status Ok and the text `message`.
    void returnError(const std::string& message, const std::string& callback);
    // Answers `callback` with status Ok and {"format": format, "file": filePath}.
    void returnImage(const std::string& filePath, const std::string& format, const std::string& callback);
};
