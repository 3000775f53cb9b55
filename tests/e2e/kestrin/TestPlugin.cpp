/*
 * Implements the test plug-in's actions. The constructor registers each action under a name so the
 * shell can dispatch a command to it, and each answering action replies through
 * shellServices()->sendResult, keyed by the command's callback reference. The actions give a plain
 * answer, several answers on one held callback, a thrown exception, an answer sent from work run
 * off the main thread, and an answer split around a document event and a deferred turn of the main
 * queue. The static `last` and the counters let a test reach the newest instance and see how often
 * the shell attached or reset it.
 */
#include "TestPlugin.h"

#include "kestrin/ShellServices.h"
#include "platform/runloop/MainQueue.h"

#include <stdexcept>

using kestrin::CallResult;
using kestrin::PluginCommand;
using kestrin::ResultStatus;

KestrinTestPlugin* KestrinTestPlugin::last = nullptr;

KestrinTestPlugin::KestrinTestPlugin()
{
    registerAction("echo", &KestrinTestPlugin::echo);
    registerAction("hold", &KestrinTestPlugin::hold);
    registerAction("explode", &KestrinTestPlugin::explode);
    registerAction("later", &KestrinTestPlugin::later);
    registerAction("nowAndNext", &KestrinTestPlugin::nowAndNext);
    // Each construction overwrites `last`, so it points at the most recently built instance.
    last = this;
}

void KestrinTestPlugin::echo(const PluginCommand& command)
{
    lastArgs = command.argList();
    shellServices()->sendResult(CallResult::listResult(ResultStatus::Ok, command.argList()), command.callbackRef());
}

void KestrinTestPlugin::hold(const PluginCommand& command)
{
    int count = command.argumentAt(0, 1, kestrin::ArgKind::Number).get<int>();
    for (int i = 1; i <= count; ++i) {
        auto result = CallResult::numberResult(ResultStatus::Ok, i);
        // Every answer but the last keeps the callback open; for a count of 3 the flags are true,
        // true, false.
        result.setHoldCallback(i < count);
        shellServices()->sendResult(result, command.callbackRef());
    }
}

void KestrinTestPlugin::explode(const PluginCommand&)
{
    throw std::runtime_error("the test plug-in exploded");
}

void KestrinTestPlugin::later(const PluginCommand& command)
{
    auto services = shellServices();
    // The reference is copied into a string, so the worker's closure holds its own copy rather
    // than a reference into the command.
    std::string id = command.callbackRef();
    services->runOffMain([services, id] { services->sendResult(CallResult::textResult(ResultStatus::Ok, std::string("from a worker")), id); });
}

void KestrinTestPlugin::nowAndNext(const PluginCommand& command)
{
    auto services = shellServices();
    std::string id = command.callbackRef();
    auto first = CallResult::numberResult(ResultStatus::Ok, 1);
    first.setHoldCallback(true);
    services->sendResult(first, id);
    services->fireDocumentEvent("kestrin.test.between", "event");
    platform::MainQueue::defer([services, id] { services->sendResult(CallResult::numberResult(ResultStatus::Ok, 2), id); });
}

void KestrinTestPlugin::onAttach()
{
    ++attachCount;
}

void KestrinTestPlugin::onPageReset()
{
    ++resetCount;
}
