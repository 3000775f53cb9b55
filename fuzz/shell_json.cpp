// The shell configuration file of an application package (`shell.json`).
#include "kestrin/ShellConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A configuration the parser rejects ends the run.
    auto config = kestrin::ShellConfig::parse(std::string(reinterpret_cast<const char*>(data), size));
    if (!config.ok())
        return 0;
    // Each service name the parse produced is looked up again by name.
    for (const auto& [name, service] : config.value().services())
        (void)config.value().service(name);
    (void)config.value().startupServices();
    (void)config.value().preferences().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return 0;
}
