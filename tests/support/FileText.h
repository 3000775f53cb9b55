#pragma once

#include <filesystem>
#include <string>

namespace hybridtest {

// The whole contents of a file (logs, fixtures, answers written by the app); empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

}
