/*
 * Starts the hybrid-app binary as a child process and drives it through devicectl, each devicectl
 * call being its own synchronous spawn. start spawns the app with the bundle, device and log
 * arguments plus any extras. running polls waitpid without blocking and, once the child has ended,
 * records its exit status or that a signal ended it, answering false from then on. waitForPage and
 * waitForExit pump the loop and check running on each pass. The destructor kills and reaps a child
 * not yet seen ending.
 */
#include "tests/e2e/app/AppProcess.h"

#include "tests/support/LoopPump.h"

#include <cerrno>
#include <csignal>
#include <glib.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace apptest {

std::filesystem::path AppProcess::binary(const std::string& name)
{
    return std::filesystem::path(HYBRID_BINARY_DIR) / "bin" / name;
}

AppProcess::AppProcess(std::filesystem::path bundle, std::filesystem::path device, std::filesystem::path log,
    std::vector<std::string> extraArguments)
    : m_bundle(std::move(bundle))
    , m_device(std::move(device))
    , m_log(std::move(log))
    , m_extraArguments(std::move(extraArguments))
{
}

AppProcess::~AppProcess()
{
    // A child already reaped by running is not signalled, since its pid may by then belong to
    // another process.
    if (m_pid > 0 && !m_status && !m_signalled) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

bool AppProcess::start()
{
    auto app = binary("hybrid-app").string();
    std::vector<std::string> args { app, "--bundle", m_bundle.string(), "--device", m_device.string(), "--log", m_log.string() };
    args.insert(args.end(), m_extraArguments.begin(), m_extraArguments.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must outlive the posix_spawn call.
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Clears what a previous run recorded, so running follows this run.
    m_status.reset();
    m_signalled = false;
    return posix_spawn(&m_pid, app.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}

CommandOutput AppProcess::devicectl(const std::vector<std::string>& args) const
{
    std::vector<std::string> all { binary("devicectl").string(), "--device", m_device.string() };
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    CommandOutput output;
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &status, &error)) {
        output.err = error ? error->message : "spawn failed";
        g_clear_error(&error);
        return output;
    }
    output.out = out ? out : "";
    output.err = err ? err : "";
    g_free(out);
    g_free(err);
    // A devicectl that did not exit normally counts as exit code -1, which eval treats as a
    // failure.
    output.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Strips trailing line ends so the printed JSON compares as is, e.g. "2\n" becomes "2".
    while (!output.out.empty() && (output.out.back() == '\n' || output.out.back() == '\r'))
        output.out.pop_back();
    return output;
}

std::optional<std::string> AppProcess::eval(const std::string& script) const
{
    auto output = devicectl({ "eval", script });
    if (output.exitCode != 0)
        return std::nullopt;
    return output.out;
}

bool AppProcess::waitForPage(const std::string& part, std::chrono::milliseconds timeout)
{
    // The script waits inside the page for its load event, so each attempt is one round trip.
    const std::string script = "new Promise(function (done) {"
                               "  function report() { done(document.readyState + ' ' + location.href); }"
                               "  if (document.readyState === 'complete') report();"
                               "  else window.addEventListener('load', report);"
                               "})";
    return hybridtest::pumpUntil([&] {
        // A process that has ended stops the wait at once; the trailing && running() then makes
        // the result false.
        if (!running())
            return true;
        auto answer = eval(script);
        if (!answer)
            return false;
        auto text = answer->size() >= 2 ? answer->substr(1, answer->size() - 2) : *answer;
        return text.starts_with("complete ") && text.find(part) != std::string::npos;
    }, timeout) && running();
}

bool AppProcess::running()
{
    if (m_pid <= 0 || m_status || m_signalled)
        return false;
    int status = 0;
    // With WNOHANG, 0 means still running and m_pid means it ended; -1 leaves the state as it was
    // and answers false.
    pid_t result = waitpid(m_pid, &status, WNOHANG);
    if (result == 0)
        return true;
    if (result == m_pid) {
        if (WIFEXITED(status))
            m_status = WEXITSTATUS(status);
        else
            m_signalled = true;
    }
    return false;
}

std::optional<int> AppProcess::waitForExit(std::chrono::milliseconds timeout)
{
    hybridtest::pumpUntil([&] { return !running(); }, timeout);
    return m_status;
}

bool AppProcess::quit()
{
    devicectl({ "quit" });
    // Only a normal exit within waitForExit's default timeout counts; devicectl's own result is
    // ignored.
    return waitForExit().has_value();
}

}
