#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace platform {

// The way a control command answers its request. Copies share one answer: the first `ok` or `fail`
// wins and later calls are ignored. When the last copy goes without an answer, the request is
// answered with a failure, so `devicectl` never waits for a command that forgot to answer. May be
// called from any thread; the answer is sent on the main thread.
class ControlResponder {
public:
    // `send` receives the whole answer object ({"ok": ..., "result"/"error": ...}) once, on the
    // main thread. Tests of command handlers build a responder this way.
    ControlResponder(std::filesystem::path cwd, std::function<void(const nlohmann::json& answer)> send);

    void ok(nlohmann::json result = nullptr) const;
    void fail(std::string message) const;

    // devicectl's working folder, to resolve relative paths in arguments.
    const std::filesystem::path& cwd() const;
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}
