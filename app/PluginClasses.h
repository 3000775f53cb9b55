#pragma once

#include <string>
#include <vector>

// The plug-in classes that this build of the app contains, registered with the shell under the class
// names that the configuration file names. A plug-in library that is not part of the build is left
// out; the page then gets ClassNotFound for its service.
class PluginClasses {
public:
    static void registerAll();
    // The class names registerAll registers.
    static std::vector<std::string> builtIn();
};
