#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace scannertest {

// What a JPEG file shows: its size, its grey pixels, and the QR code that ZXing reads in it (absent
// when it finds none).
struct DecodedPicture {
    int width { 0 };
    int height { 0 };
    std::vector<uint8_t> grey;
    std::optional<std::string> bytes; // the code's payload, exactly
    std::string ecLevel;              // "L", "M", "Q" or "H"
    // The code was read module by module (below), not by ZXing's own search of the picture.
    bool readAtModuleCentres { false };
};

// Absent when the file is missing or is not a JPEG. When ZXing finds no code in the picture itself,
// the picture is read as a nearest-neighbour enlargement of a whole code with a light margin of
// `marginModules` modules: for each QR version, the pixel at the centre of every module is sampled
// and the modules, redrawn 4 pixels wide, are handed to ZXing. This reads codes whose modules come
// out under 2 pixels wide (version 40 in 300 pixels), which a reader searching the picture misses.
std::optional<DecodedPicture> decodeJPEGFile(const std::filesystem::path& path, int marginModules = 4);

}
