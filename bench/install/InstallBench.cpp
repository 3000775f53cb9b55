// Two timings of the app's start, each against a baseline measured in the same run:
//  1. installing a generated www of 5,000 files and 50 MB (CApplication::launch with no marker)
//     against `cp -a` of the same tree;
//  2. a warm start of hybrid-app (marker equal, nothing to install) until its start page has loaded,
//     against a bare WebKitGTK program loading the same installed file.
// Each prints the median of several runs and the ratio. Run it with a display (scripts/with-display).
#include "app/CApplication.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <functional>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Passed to posix_spawnp so child processes inherit this program's environment.
extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Together with totalBytes, this gives 50,000,000 / 5,000 = 10,000 bytes per generated file.
constexpr int fileCount = 5000;
constexpr size_t totalBytes = 50u * 1000 * 1000;
constexpr int installRuns = 5;
// An odd count, so median() picks the true middle run: with 11 runs it is index 5 after sorting.
constexpr int startRuns = 11;

// Creates missing parent folders first. Write errors are not checked.
void writeFile(const fs::path& path, const std::string& contents)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

void writeInfoPlist(const fs::path& bundle, const std::string& identifier, const std::string& version)
{
    writeFile(bundle / "Info.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>CFBundleIdentifier</key><string>" + identifier + "</string>"
        "<key>CFBundleVersion</key><string>" + version + "</string></dict></plist>\n");
}

// 5,000 files in 50 folders, 10,000 bytes each, of incompressible content.
void generateWww(const fs::path& www)
{
    // A fixed seed makes every run generate the same bytes. Only the low byte of each 32-bit draw
    // is kept.
    std::mt19937 random(42);
    std::string block(totalBytes / fileCount, '\0');
    for (int i = 0; i < fileCount; ++i) {
        for (auto& byte : block)
            byte = static_cast<char>(random());
        // File i goes into folder i % 50, so the last file, 4999, lands in dir49. That is the file
        // the install check looks for.
        writeFile(www / ("dir" + std::to_string(i % 50)) / ("file" + std::to_string(i) + ".bin"), block);
    }
}

// Runs a program and answers its exit status (-1 when it did not end normally).
int run(const std::vector<std::string>& args, bool quiet = true)
{
    // posix_spawnp needs mutable char pointers, so they point into a local copy of the arguments
    // that lives until the child has ended.
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (auto& arg : copy)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        // In quiet mode the child's standard output and standard error go to /dev/null.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid;
    // posix_spawnp searches PATH, which lets a bare name such as "cp" work.
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Takes the vector by value so the caller's order is kept. For an even count it returns the upper
// of the two middle values.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double timeOnce(const std::function<void()>& work)
{
    auto start = Clock::now();
    work();
    return seconds(Clock::now() - start);
}

bool benchInstall(const fs::path& dir)
{
    auto bundle = dir / "Install.app";
    auto home = dir / "install-home";
    generateWww(bundle / "www");
    writeInfoPlist(bundle, "com.example.bench", "1");
    fs::create_directories(home / "Documents");
    platform::FileManager::setHomeDirectory(home);
    if (!platform::Bundle::setMainBundle(bundle).ok()) {
        std::fprintf(stderr, "bench: the generated bundle cannot be opened\n");
        return false;
    }

    std::vector<double> install, copy;
    for (int i = 0; i < installRuns; ++i) {
        // Documents is emptied before each run, so launch finds no marker and installs the whole
        // www folder every time.
        fs::remove_all(home / "Documents");
        fs::create_directories(home / "Documents");
        install.push_back(timeOnce([] { CApplication::sharedApplication().launch(); }));
        if (!fs::exists(home / "Documents" / "www" / "dir49" / "file4999.bin")) {
            std::fprintf(stderr, "bench: the installation did not complete\n");
            return false;
        }
        auto target = dir / "cp-target";
        // The target is removed so that cp -a creates it anew; copying into an existing folder
        // would nest the copy one level deeper.
        fs::remove_all(target);
        int status = 0;
        copy.push_back(timeOnce([&] { status = run({ "cp", "-a", (bundle / "www").string(), target.string() }); }));
        if (status != 0) {
            std::fprintf(stderr, "bench: cp -a failed\n");
            return false;
        }
    }
    double installTime = median(install);
    double copyTime = median(copy);
    std::printf("install of www (%d files, %zu MB): %.3f s; cp -a: %.3f s; ratio %.2f (target <= 1.20)\n",
        fileCount, totalBytes / 1000 / 1000, installTime, copyTime, installTime / copyTime);
    // The 50 MB tree at home and the copy are removed before the warm-start part begins.
    fs::remove_all(home);
    fs::remove_all(dir / "cp-target");
    return true;
}

bool benchWarmStart(const fs::path& dir)
{
    auto bin = fs::path(HYBRID_BINARY_DIR) / "bin";
    auto bundle = dir / "Start.app";
    auto device = dir / "device";
    // A copy of the built bundle, so the appended script never touches the build's own files.
    fs::copy(fs::path(HYBRID_BINARY_DIR) / "bundle", bundle, fs::copy_options::recursive);
    // The start page ends the app once it has loaded, through the cache plug-in's exit flag, so the
    // process's lifetime is its start until the load finished.
    std::ofstream(bundle / "www" / "index.html", std::ios::app)
        << "<script>window.addEventListener('load', function () {"
           " if (window.kestrin) kestrin.exec('Cache', 'removeWebviewCache', [true], function () {}); });</script>\n";

    auto app = bin / "hybrid-app";
    std::vector<std::string> appArgs { app.string(), "--bundle", bundle.string(), "--device", device.string() };
    // This first, untimed run installs the bundle into the device folder, so every timed run
    // afterwards is a warm start. It also confirms the app ends by itself.
    if (run(appArgs) != 0) {
        std::fprintf(stderr, "bench: hybrid-app did not end by itself after loading its start page\n");
        return false;
    }
    auto installedPage = device / "containers" / "com.example.hybriddemo" / "Documents" / "www" / "index.html";
    std::vector<std::string> bareArgs { (bin / "bench_bare_webview").string(), installedPage.string() };
    // The bare program is checked once on the installed page before timing, so a failure shows up
    // as its own error message.
    if (run(bareArgs) != 0) {
        std::fprintf(stderr, "bench: the bare web view could not load %s\n", installedPage.c_str());
        return false;
    }

    std::vector<double> app_, bare;
    for (int i = 0; i < startRuns; ++i) {
        int appStatus = 0, bareStatus = 0;
        // App and bare runs alternate within each iteration, so both are exposed to the same drift
        // in cache and load.
        app_.push_back(timeOnce([&] { appStatus = run(appArgs); }));
        bare.push_back(timeOnce([&] { bareStatus = run(bareArgs); }));
        if (appStatus != 0 || bareStatus != 0) {
            std::fprintf(stderr, "bench: a start run failed\n");
            return false;
        }
    }
    double appTime = median(app_);
    double bareTime = median(bare);
    std::printf("warm start to start-page load: hybrid-app %.3f s; bare WebKitGTK %.3f s; ratio %.2f (target <= 1.15)\n",
        appTime, bareTime, appTime / bareTime);
    return true;
}

}

int main()
{
    // mkdtemp replaces the Xs in this buffer with the name it created.
    char pattern[] = "/tmp/bench-install-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("bench: mkdtemp");
        return 1;
    }
    fs::path dir = pattern;
    // The warm-start part runs only if the install part succeeded.
    bool ok = benchInstall(dir) && benchWarmStart(dir);
    std::error_code ignored;
    // The error_code overload keeps a failed cleanup from throwing, so the exit status reflects
    // only the benchmarks.
    fs::remove_all(dir, ignored);
    return ok ? 0 : 1;
}
