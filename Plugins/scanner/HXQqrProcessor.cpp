/*
 * Turns one `encode` request into a JPEG file. `initWithPlugin` fills a maker with the plug-in,
 * the callback and the text, at side 300. `generateImage` runs later from the plug-in's timer: it
 * builds the code, scales it onto a square picture, writes it to the temporary folder and answers
 * once through the plug-in. The maker holds the plug-in strongly, so the plug-in lives until the
 * answer is sent. Each failure path sends one error answer and returns before any later step runs.
 */
#include "Plugins/scanner/HXQqrProcessor.h"

#include "Plugins/scanner/HXQBarcodeScanner.h"
#include "platform/device/FoundationVersion.h"
#include "platform/foundation/FileManager.h"
#include "platform/imaging/ImageContext.h"
#include "platform/imaging/JPEGEncoder.h"
#include "platform/imaging/QRCodeGenerator.h"

#include <algorithm>
#include <cmath>

std::shared_ptr<HXQqrProcessor> HXQqrProcessor::initWithPlugin(std::shared_ptr<HXQBarcodeScanner> plugin,
    std::string callback, std::optional<std::string> stringToEncode)
{
    // The constructor is private, so the maker is built with `new` inside this member rather than
    // through `make_shared`.
    std::shared_ptr<HXQqrProcessor> maker(new HXQqrProcessor);
    maker->m_plugin = std::move(plugin);
    maker->m_callback = std::move(callback);
    maker->m_stringToEncode = std::move(stringToEncode);
    maker->m_size = 300;
    return maker;
}

std::filesystem::path HXQqrProcessor::filePath()
{
    // The last folder URL returned is used. Because the name is fixed, every successful call
    // replaces the same file.
    return platform::FileManager::URLsForDirectory(platform::SearchPathDirectory::Temporary).back() / fileName;
}

void HXQqrProcessor::generateImage()
{
    // A maker without a plug-in has nowhere to send its answer, so it does nothing.
    if (!m_plugin)
        return;

    platform::QRCodeGenerator generator;
    generator.setDefaults();
    generator.setMessage(m_stringToEncode);
    // Systems before Foundation 1048 keep the generator's default level; only the whole number counts.
    if (std::floor(platform::FoundationVersion::number()) >= 1047.2)
        generator.setCorrectionLevel("L");

    auto code = generator.outputImage();
    // No text gives a blank picture; a text that no code can hold is refused rather than answered
    // with a blank picture that looks like success.
    if (!code && m_stringToEncode && !m_stringToEncode->empty()) {
        m_plugin->returnError("The QR code could not be made: " + code.error(), m_callback);
        return;
    }

    // The 64-bit size is clamped to 1..8192 before the cast, so any `setSize` value gives a valid
    // int side. For example, 0 gives 1, and 10000 gives 8192.
    const int side = static_cast<int>(std::clamp<int64_t>(m_size, 1, 8192));
    platform::ImageContext context(side, side);
    // Without a code, nothing is drawn and the picture stays as the context made it.
    if (code)
        context.drawImage(*code, 0, 0, side, side);

    const auto path = filePath();
    auto jpeg = platform::JPEGEncoder::representation(context.image(), 1.0);
    if (!jpeg) {
        m_plugin->returnError("The QR code image could not be written: " + jpeg.error(), m_callback);
        return;
    }
    if (auto written = platform::FileManager::writeAtomically(path, *jpeg); !written) {
        m_plugin->returnError("The QR code image could not be written: " + written.error(), m_callback);
        return;
    }
    m_plugin->returnImage(path.string(), format, m_callback);
}
