/*
 * Tests the Unix-socket control channel end to end. A fixture opens a device folder in a temporary
 * directory, starts the control socket at its path, and registers handlers that echo, answer from
 * a detached thread, answer several times, never answer or throw. Tests drive the socket in two
 * ways: through the real devicectl binary, launched with GLib's subprocess API and awaited by
 * pumping the main loop, or through raw non-blocking client sockets that write JSON request lines
 * and read newline-terminated JSON answers. TearDown restores the default limits, stops the socket
 * and removes the handlers, so each test starts from the same state.
 */
#include "platform/device/ControlCommands.h"
#include "platform/device/ControlSocket.h"
#include "platform/device/DeviceFolder.h"

#include "tests/support/LoopPump.h"
#include "tests/support/TempDir.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;
using platform::ControlCommands;
using platform::ControlResponder;
using platform::ControlSocket;

namespace {

// Outcome of one devicectl run. status stays -1 if the process could not be spawned or did not
// exit normally, and out and err stay empty if reading its pipes failed.
struct DevicectlRun {
    bool finished { false };
    int status { -1 };
    std::string out;
    std::string err;
};

// Starts the real devicectl; the returned run fills in once it has ended (the test pumps the loop).
std::shared_ptr<DevicectlRun> startDevicectl(const fs::path& cwd, std::vector<std::string> args)
{
    auto run = std::make_shared<DevicectlRun>();
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
    g_subprocess_launcher_set_cwd(launcher, cwd.c_str());
    std::vector<const char*> argv { DEVICECTL_PATH };
    for (auto& arg : args)
        argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
    g_object_unref(launcher);
    if (!process) {
        ADD_FAILURE() << "cannot start devicectl: " << error->message;
        g_error_free(error);
        run->finished = true;
        return run;
    }
    // The async callback outlives this function, so a heap-held copy of the shared pointer keeps
    // the run alive until the callback takes it back and frees it.
    auto* keep = new std::shared_ptr<DevicectlRun>(run);
    g_subprocess_communicate_utf8_async(process, nullptr, nullptr, [](GObject* source, GAsyncResult* result, gpointer data) {
        // Taking ownership first releases the extra shared pointer on every path out of the
        // callback.
        std::unique_ptr<std::shared_ptr<DevicectlRun>> run(static_cast<std::shared_ptr<DevicectlRun>*>(data));
        char* out = nullptr;
        char* err = nullptr;
        auto* process = G_SUBPROCESS(source);
        if (g_subprocess_communicate_utf8_finish(process, result, &out, &err, nullptr)) {
            (*run)->out = out ? out : "";
            (*run)->err = err ? err : "";
        }
        g_free(out);
        g_free(err);
        // communicate has read both pipes to their end; waiting for the exit is then immediate.
        g_subprocess_wait(process, nullptr, nullptr);
        (*run)->status = g_subprocess_get_if_exited(process) ? g_subprocess_get_exit_status(process) : -1;
        (*run)->finished = true;
        // Drops the reference spawnv returned, which the callback has held until the child was
        // reaped.
        g_object_unref(process);
    }, keep);
    return run;
}

// Fixture giving every test a fresh device folder under a temporary directory, its control socket
// running and five handlers registered.
class ControlSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // devicectl is launched from m_dir, so the echo handler's reported cwd is m_dir, while the
        // device and its socket live under m_dir/device.
        auto device = platform::DeviceFolder::open(m_dir / "device");
        ASSERT_TRUE(device) << device.error();
        m_device = device.value();
        ASSERT_TRUE(ControlSocket::start(m_device->controlSocketPath()));

        ControlCommands::registerCommand("echo", [](const std::vector<std::string>& args, ControlResponder respond) {
            respond.ok({ { "args", args }, { "cwd", respond.cwd().string() } });
        });
        ControlCommands::registerCommand("later", [](const std::vector<std::string>&, ControlResponder respond) {
            // The worker answers after the handler has returned, so the copied responder must
            // still reach the client.
            std::thread([respond] { respond.ok("from a worker"); }).detach();
        });
        // Only the first answer reaches the client; the later fail and ok calls are ignored, which
        // is why the client expects output 1.
        ControlCommands::registerCommand("twice", [](const std::vector<std::string>&, ControlResponder respond) {
            respond.ok(1);
            respond.fail("ignored");
            respond.ok(2);
        });
        // Drops its responder without answering; the client is told the command ended without an
        // answer.
        ControlCommands::registerCommand("forget", [](const std::vector<std::string>&, ControlResponder) {});
        // The thrown message becomes part of the error text, as in "command \"boom\" failed:
        // kaboom".
        ControlCommands::registerCommand("boom", [](const std::vector<std::string>&, ControlResponder) {
            throw std::runtime_error("kaboom");
        });
    }

    void TearDown() override
    {
        // The limits are static and shared by every test, so a test that narrowed them must not
        // leak them into the next one.
        ControlSocket::setLimits(ControlSocket::DefaultAnswerTimeout, ControlSocket::DefaultMaximumRequestLength);
        ControlSocket::stop();
        for (auto name : { "echo", "later", "twice", "forget", "boom" })
            ControlCommands::unregisterCommand(name);
    }

    DevicectlRun devicectl(std::vector<std::string> args)
    {
        // --device and its path go first, so the command and its arguments stay last.
        args.insert(args.begin(), { "--device", m_device->path().string() });
        auto run = startDevicectl(m_dir.path(), args);
        // The subprocess callback runs on this loop, so the loop is pumped until the run ends; the
        // 30 s bound stops a hung devicectl from stalling the suite.
        EXPECT_TRUE(hybridtest::pumpUntil([&] { return run->finished; }, std::chrono::seconds(30))) << "devicectl did not end";
        return *run;
    }

    // A raw client, not reading unless asked.
    int connectClient()
    {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_GE(fd, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // Copying one byte less than the buffer into a zero-initialised address keeps sun_path
        // NUL-terminated.
        std::strncpy(address.sun_path, m_device->controlSocketPath().c_str(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        // Non-blocking, so a read with nothing pending returns EAGAIN instead of stalling the test
        // while the loop needs pumping.
        fcntl(fd, F_SETFL, O_NONBLOCK);
        return fd;
    }

    // Reads what has arrived; true once the server has closed the connection.
    static bool readAvailable(int fd, std::string& received)
    {
        char buffer[65536];
        for (;;) {
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                received.append(buffer, static_cast<size_t>(n));
                continue;
            }
            // 0 is an orderly close and any error other than EAGAIN or EWOULDBLOCK also counts as
            // closed; EAGAIN means nothing more has arrived yet.
            return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        }
    }

    hybridtest::TempDir m_dir;
    std::shared_ptr<platform::DeviceFolder> m_device;
};

}

TEST_F(ControlSocketTest, AClientThatDoesNotReadNeverHoldsTheLoopAndIsDropped)
{
    // A 300 ms answer bound lets the drop happen well within the 700 ms pumped later.
    ControlSocket::setLimits(std::chrono::milliseconds(300), ControlSocket::DefaultMaximumRequestLength);
    std::chrono::steady_clock::duration answering {};
    bool answered = false;
    ControlCommands::registerCommand("big", [&](const std::vector<std::string>&, ControlResponder respond) {
        auto start = std::chrono::steady_clock::now();
        // 8 MiB is far more than a socket buffer holds, so the answer can only go out whole if the
        // client reads, and this client never does.
        respond.ok(std::string(8 * 1024 * 1024, 'x'));
        answering = std::chrono::steady_clock::now() - start;
        answered = true;
    });
    int fd = connectClient();
    std::string request = "{\"command\": \"big\"}\n";
    ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    PUMP_UNTIL(answered);
    // A blocking write would hold the loop until the socket gave up (about 10 s); a loaded machine or a
    // sanitizer build still copies 8 MiB well within 5 s.
    EXPECT_LT(answering, std::chrono::seconds(5)) << "the answer was written with a blocking call";

    // Past the bound the client is dropped: what it reads then ends before the answer does.
    hybridtest::pumpFor(std::chrono::milliseconds(700));
    std::string received;
    // Whatever was buffered before the drop is read, followed by the close; fewer than 8 MiB bytes
    // shows the answer was cut off.
    EXPECT_TRUE(readAvailable(fd, received));
    EXPECT_LT(received.size(), 8u * 1024 * 1024);
    close(fd);
    ControlCommands::unregisterCommand("big");

    // The socket serves other clients all the while.
    EXPECT_EQ(devicectl({ "echo" }).status, 0);
}

TEST_F(ControlSocketTest, ARequestLineOverTheBoundIsRefusedBeforeItIsReadWhole)
{
    // Bound of 4096 bytes per request line, while the answer timeout stays at its default.
    ControlSocket::setLimits(ControlSocket::DefaultAnswerTimeout, 4096);
    int fd = connectClient();
    // The line is never terminated, so only the length bound can end it; the server must answer
    // before the whole 64 KiB has been read.
    std::string endless = "{\"command\": \"echo\", \"args\": [\"" + std::string(64 * 1024, 'x');
    ASSERT_GT(write(fd, endless.data(), endless.size()), 0);
    std::string received;
    PUMP_UNTIL(readAvailable(fd, received));
    close(fd);
    ASSERT_FALSE(received.empty());
    // Only the first line is parsed, with exceptions off, so text that is not JSON yields a
    // discarded value and fails the expectations instead of throwing.
    auto answer = json::parse(received.substr(0, received.find('\n')), nullptr, false);
    EXPECT_EQ(answer["ok"], false) << received;
    EXPECT_EQ(answer["error"], "request refused: a request line may be at most 4096 bytes long");

    // A 1000-byte argument keeps the request line under 4096 bytes, showing that the bound leaves
    // ordinary requests alone.
    auto run = devicectl({ "echo", std::string(1000, 'y') });
    EXPECT_EQ(run.status, 0) << "lines within the bound are served: " << run.err;
}

TEST_F(ControlSocketTest, DevicectlPrintsTheResultAsJson)
{
    // The argument "b c" checks that an argument containing a space arrives as one text.
    auto run = devicectl({ "echo", "a", "b c" });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(json::parse(run.out), json({ { "args", { "a", "b c" } }, { "cwd", m_dir.path().string() } }));
    EXPECT_EQ(run.err, "");

    // Requests and answers larger than a socket buffer arrive whole.
    std::vector<std::string> big(3, std::string(100000, 'x'));
    // The command name goes first, so big[1] to big[3] are its arguments.
    big.insert(big.begin(), "echo");
    auto large = devicectl(big);
    EXPECT_EQ(large.status, 0) << large.err.substr(0, 200);
    EXPECT_EQ(json::parse(large.out)["args"], json(std::vector<std::string>(big.begin() + 1, big.end())));
}

TEST_F(ControlSocketTest, FailuresGoToStandardErrorAndTheAppKeepsServing)
{
    // Each case pairs a command with text that devicectl must print on stderr, together with exit
    // status 1 and an empty stdout.
    const std::pair<const char*, const char*> cases[] = {
        { "nope", "unknown command \"nope\"" },
        { "boom", "command \"boom\" failed: kaboom" },
        { "forget", "the command ended without an answer" },
    };
    for (auto [command, message] : cases) {
        auto run = devicectl({ command });
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_EQ(run.out, "") << command;
        EXPECT_NE(run.err.find(message), std::string::npos) << command << " gave: " << run.err;
    }
    // The app still serves after an unknown command, a throwing handler and a handler that never
    // answered.
    EXPECT_EQ(devicectl({ "echo" }).status, 0);
}

TEST_F(ControlSocketTest, AnswersMayComeLaterFromAnyThreadAndOnlyTheFirstCounts)
{
    auto later = devicectl({ "later" });
    EXPECT_EQ(later.status, 0) << later.err;
    // devicectl prints the result as JSON followed by a newline, so a text result keeps its
    // quotes.
    EXPECT_EQ(later.out, "\"from a worker\"\n");

    auto twice = devicectl({ "twice" });
    EXPECT_EQ(twice.status, 0) << twice.err;
    // The first answer, 1, is the only one printed, although the handler answered three times.
    EXPECT_EQ(twice.out, "1\n");
}

TEST_F(ControlSocketTest, DevicectlWaitsForTheSocketToAppear)
{
    // With the socket stopped and its file gone, devicectl must keep waiting rather than fail.
    ControlSocket::stop();
    EXPECT_FALSE(fs::exists(m_device->controlSocketPath())) << "stopping removes the socket file";
    auto run = startDevicectl(m_dir.path(), { "--device", m_device->path().string(), "echo", "waited" });
    // 300 ms of pumping with no socket must not end the run; the run may only finish after start
    // below.
    hybridtest::pumpFor(std::chrono::milliseconds(300));
    EXPECT_FALSE(run->finished);
    ASSERT_TRUE(ControlSocket::start(m_device->controlSocketPath()));
    PUMP_UNTIL(run->finished);
    EXPECT_EQ(run->status, 0) << run->err;
    EXPECT_EQ(json::parse(run->out)["args"], json({ "waited" }));
}

TEST_F(ControlSocketTest, MalformedRequestsGetAnErrorAndTheConnectionGoesOn)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, m_device->controlSocketPath().c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    fcntl(fd, F_SETFL, O_NONBLOCK);

    // Six lines but only five answers: the blank second line gets none. The last line also ends in
    // CR LF and gives a relative cwd.
    std::string requests = "garbage\n"
                           "\n"
                           "[1]\n"
                           "{\"command\": 5}\n"
                           "{\"command\": \"echo\", \"args\": [1]}\n"
                           "{\"command\": \"echo\", \"args\": [\"x\"], \"cwd\": \"relative\"}\r\n";
    ASSERT_EQ(write(fd, requests.data(), requests.size()), static_cast<ssize_t>(requests.size()));

    std::string received;
    // One answer per line, so the newline count is the number of answers received.
    auto lines = [&] { return std::count(received.begin(), received.end(), '\n'); };
    // Each check reads at most one chunk; with nothing pending the non-blocking recv fails with
    // EAGAIN and pumping continues.
    PUMP_UNTIL([&] {
        char buffer[1024];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n > 0)
            received.append(buffer, static_cast<size_t>(n));
        return lines() >= 5;
    }());
    close(fd);

    std::vector<json> answers;
    size_t start = 0;
    // Splits the received text at each newline into one JSON answer per line.
    for (size_t end; (end = received.find('\n', start)) != std::string::npos; start = end + 1)
        answers.push_back(json::parse(received.substr(start, end - start)));
    ASSERT_EQ(answers.size(), 5u) << received;
    EXPECT_EQ(answers[0]["error"], "malformed request: not a JSON object");
    EXPECT_EQ(answers[1]["error"], "malformed request: not a JSON object");
    EXPECT_EQ(answers[2]["error"], "malformed request: \"command\" must be a non-empty text");
    EXPECT_EQ(answers[3]["error"], "malformed request: \"args\" must be a list of texts");
    // The relative cwd is reported as an empty cwd, and the trailing carriage return does not make
    // the line malformed.
    EXPECT_EQ(answers[4], json({ { "ok", true }, { "result", { { "args", { "x" } }, { "cwd", "" } } } }));
}

TEST_F(ControlSocketTest, TheSocketIsOwnerOnlyAndOneAppServesADevice)
{
    fs::path path = m_device->controlSocketPath();
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // Only the owner may read and write the socket: mode 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A second start fails while one socket is running, even on the same path.
    EXPECT_FALSE(ControlSocket::start(path)) << "one socket per process";

    // A live socket of another process on the same device is refused, a stale one replaced.
    ControlSocket::stop();
    // A GSocketService bound and listening on the path makes the socket file live and owned by
    // someone else, so connecting there succeeds.
    GSocketService* other = g_socket_service_new();
    GSocketAddress* address = g_unix_socket_address_new(path.c_str());
    ASSERT_TRUE(g_socket_listener_add_address(G_SOCKET_LISTENER(other), address, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, nullptr));
    g_object_unref(address);
    auto refused = ControlSocket::start(path);
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.error().find("already serving"), std::string::npos) << refused.error();
    g_socket_listener_close(G_SOCKET_LISTENER(other));
    g_object_unref(other);
    ASSERT_TRUE(fs::exists(path)) << "the closed listener leaves a stale file behind";
    // Nothing listens on the stale file now, so start replaces it and devicectl can connect again.
    EXPECT_TRUE(ControlSocket::start(path));
    EXPECT_EQ(devicectl({ "echo" }).status, 0);
}

TEST(ControlSocket, RefusesPathsItCannotServe)
{
    hybridtest::TempDir dir;
    // creat makes an empty regular file; close returns 0 only if creat gave a valid descriptor.
    ASSERT_EQ(close(creat((dir / "plain").c_str(), 0600)), 0);
    auto notSocket = ControlSocket::start(dir / "plain");
    EXPECT_FALSE(notSocket);
    EXPECT_NE(notSocket.error().find("not a socket"), std::string::npos) << notSocket.error();
    EXPECT_TRUE(fs::exists(dir / "plain")) << "a file of another kind is never removed";

    // The directory path plus 120 characters exceeds the 108 bytes that sun_path holds on Linux.
    auto tooLong = ControlSocket::start(dir / std::string(120, 'x'));
    EXPECT_FALSE(tooLong);
    EXPECT_NE(tooLong.error().find("too long"), std::string::npos) << tooLong.error();
    // Neither failed start leaves a socket running.
    EXPECT_FALSE(ControlSocket::isRunning());
}

TEST(Devicectl, WithoutACommandItPrintsUsage)
{
    hybridtest::TempDir dir;
    auto run = startDevicectl(dir.path(), {});
    PUMP_UNTIL(run->finished);
    // A missing command exits with 2, distinct from the status 1 used for failed commands.
    EXPECT_EQ(run->status, 2);
    EXPECT_NE(run->err.find("usage: devicectl"), std::string::npos);
}
