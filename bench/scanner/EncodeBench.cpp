// One `encode` page call, from the call to its answer (the deferred turn of the main loop, the code,
// the 300 × 300 picture, JPEG at quality 1.0 and the atomic write into tmp/), against the bare
// pipeline on the same text: libqrencode, a nearest-neighbour enlargement straight into the picture,
// turbojpeg with the same settings, and the same atomic write (temporary file, fsync, rename).
// Each runs 7 times; the best of each counts. Prints both and their ratio; the goal is at most 1.2.

#include "Plugins/scanner/HXQBarcodeScanner.h"
#include "bench/support/RatioReporter.h"
#include "kestrin/CallResult.h"
#include "kestrin/PluginCommand.h"
#include "kestrin/ShellServices.h"
#include "platform/device/DeviceFolder.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <glib.h>
#include <qrencode.h>
#include <turbojpeg.h>
#include <unistd.h>

namespace {

const std::string text = "https://example.com/hybrid";

// A device folder of its own, whose app container's home holds tmp/.
struct Device {
    hybridtest::TempDir dir;
    std::shared_ptr<platform::DeviceFolder> folder = *platform::DeviceFolder::open(dir / "device");
    std::filesystem::path tmp;

    Device()
    {
        platform::DeviceFolder::setCurrent(folder);
        auto container = folder->containerFor("com.example.bench");
        platform::FileManager::setHomeDirectory(container.root());
        tmp = container.tmp();
    }
    ~Device() { platform::DeviceFolder::setCurrent(nullptr); }
};

const Device& device()
{
    static Device instance;
    return instance;
}

// Notes whether the last call was answered, and with an image (an object).
class AnswerFlag : public kestrin::ShellServices {
public:
    void sendResult(const kestrin::CallResult& result, const std::string&) override
    {
        answered = true;
        ok = result.message() && result.message()->is_object();
    }
    bool answered = false;
    bool ok = false;
};

void encodeCall(benchmark::State& state)
{
    device();
    auto services = std::make_shared<AnswerFlag>();
    auto plugin = std::make_shared<HXQBarcodeScanner>();
    plugin->attach(services);
    kestrin::PluginCommand command("BarcodeScanner1", "HXQBarcodeScanner", "encode", nlohmann::json::array({ { { "data", text } } }));
    for (auto _ : state) {
        services->answered = false;
        plugin->execute("encode", command);
        while (!services->answered)
            g_main_context_iteration(nullptr, TRUE);
        if (!services->ok) {
            state.SkipWithError("encode was refused");
            break;
        }
    }
}

bool writeAtomically(const std::filesystem::path& path, const unsigned char* data, unsigned long size)
{
    std::string temporary = (path.parent_path() / ".bare.XXXXXX").string();
    int fd = mkstemp(temporary.data());
    if (fd < 0)
        return false;
    bool ok = write(fd, data, size) == static_cast<ssize_t>(size) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    return ok && rename(temporary.c_str(), path.c_str()) == 0;
}

void barePipeline(benchmark::State& state)
{
    const auto path = device().tmp / "bare.jpeg";
    constexpr int side = 300, margin = 4;
    std::vector<unsigned char> rgb(side * side * 3);
    tjhandle handle = tjInitCompress();
    std::vector<unsigned char> jpeg(tjBufSize(side, side, TJSAMP_444));
    for (auto _ : state) {
        QRcode* code = QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
            QR_ECLEVEL_L);
        const int modules = code->width + 2 * margin;
        unsigned char* out = rgb.data();
        for (int y = 0; y < side; ++y) {
            const int my = (2 * y + 1) * modules / (2 * side) - margin;
            for (int x = 0; x < side; ++x, out += 3) {
                const int mx = (2 * x + 1) * modules / (2 * side) - margin;
                const bool dark = mx >= 0 && my >= 0 && mx < code->width && my < code->width && (code->data[my * code->width + mx] & 1);
                out[0] = out[1] = out[2] = dark ? 0 : 255;
            }
        }
        QRcode_free(code);
        unsigned char* buffer = jpeg.data();
        unsigned long size = jpeg.size();
        tjCompress2(handle, rgb.data(), side, 0, side, TJPF_RGB, &buffer, &size, TJSAMP_444, 100,
            TJFLAG_NOREALLOC | TJFLAG_ACCURATEDCT);
        if (!writeAtomically(path, buffer, size)) {
            state.SkipWithError("the bare write failed");
            break;
        }
    }
    tjDestroy(handle);
}

BENCHMARK(encodeCall)->Unit(benchmark::kMicrosecond)->Repetitions(7);
BENCHMARK(barePipeline)->Unit(benchmark::kMicrosecond)->Repetitions(7);

}

int main(int argc, char** argv)
{
    return benchsupport::RatioReporter::runAndPrintRatio(argc, argv, "encodeCall", "barePipeline", "encode", 1.2);
}
