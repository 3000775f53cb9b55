#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace apptest {

struct CommandOutput {
    int exitCode { -1 };
    std::string out;
    std::string err;
};

// One run of the real hybrid-app on a device folder of the test's own, with devicectl to drive it.
// The process is killed when the object goes, so a failed test leaves nothing running.
class AppProcess {
public:
    // `extraArguments` follow the standard ones on the command line (e.g. "--launch-notification", FILE).
    AppProcess(std::filesystem::path bundle, std::filesystem::path device, std::filesystem::path log,
        std::vector<std::string> extraArguments = {});
    ~AppProcess();
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    bool start();
    // devicectl --device <device> args...
    CommandOutput devicectl(const std::vector<std::string>& args) const;
    // The JSON text that `devicectl eval` prints for `script`, or absent when it fails.
    std::optional<std::string> eval(const std::string& script) const;
    // Pumps the loop until the main page has finished loading a page whose address holds `part`.
    bool waitForPage(const std::string& part, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // The exit status once the process has ended within `timeout`; absent when it is still running or
    // ended by a signal.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(15));
    bool quit();
    bool running();

    static std::filesystem::path binary(const std::string& name);

private:
    std::filesystem::path m_bundle;
    std::filesystem::path m_device;
    std::filesystem::path m_log;
    std::vector<std::string> m_extraArguments;
    pid_t m_pid { -1 };
    std::optional<int> m_status;
    bool m_signalled { false };
};

}
