/*
 * Drives the default GLib main context until a condition holds or the time runs out; pumpFor
 * reuses it with a condition that never holds, so it always waits the full duration.
 */
#include "tests/support/LoopPump.h"

#include <glib.h>

namespace hybridtest {

bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // A wake-up source keeps a blocking iteration from sleeping past the deadline.
    guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool met = condition();
    while (!met && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        met = condition();
    }
    // Removing the tick source keeps it from waking later loop runs.
    g_source_remove(tick);
    return met;
}

void pumpFor(std::chrono::milliseconds duration)
{
    pumpUntil([] { return false; }, duration);
}

}
