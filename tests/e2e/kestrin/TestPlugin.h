#pragma once

#include "kestrin/ShellPlugin.h"

#include <nlohmann/json.hpp>

// A plug-in that only the shell's end-to-end tests and the bridge benchmark use.
class KestrinTestPlugin : public kestrin::ShellPlugin {
public:
    KestrinTestPlugin();

    // Answers the argument list unchanged.
    void echo(const kestrin::PluginCommand& command);
    // Answers argument 0 (a count) times, holding the callback for all but the last answer.
    void hold(const kestrin::PluginCommand& command);
    // Throws, to show that the shell contains it.
    void explode(const kestrin::PluginCommand& command);
    // Answers from a background thread.
    void later(const kestrin::PluginCommand& command);
    // Answers 1 at once, holding the callback, then fires the document event "kestrin.test.between"
    // (detail "event"); answers 2 on the next turn of the main queue.
    void nowAndNext(const kestrin::PluginCommand& command);

    void onAttach() override;
    void onPageReset() override;

    static KestrinTestPlugin* last;
    int attachCount { 0 };
    int resetCount { 0 };
    nlohmann::json lastArgs;
};
