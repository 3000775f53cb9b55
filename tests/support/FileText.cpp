/*
 * Reads a whole file as raw bytes; an unopenable file yields an empty string.
 */
#include "tests/support/FileText.h"

#include <fstream>
#include <iterator>

namespace hybridtest {

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}
