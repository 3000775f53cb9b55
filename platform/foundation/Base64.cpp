/*
 * Encodes and decodes standard Base64. A table built at compile time maps each byte to its six-bit
 * value, or -1 for bytes outside the alphabet. Encoding fills a string that already holds the
 * padding, and decoding gathers six bits per symbol and emits a byte each time eight are held.
 */
#include "platform/foundation/Base64.h"

#include <array>

namespace platform {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each alphabet character; -1 for every other byte.
constexpr std::array<int8_t, 256> values = [] {
    std::array<int8_t, 256> table {};
    table.fill(-1);
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return table;
}();

int valueOf(char c)
{
    return values[static_cast<unsigned char>(c)];
}

}

std::string Base64::encode(std::span<const uint8_t> bytes)
{
    // Written in place into a string of the final length: appending a character at a time costs
    // several times the encoding itself.
    std::string out((bytes.size() + 2) / 3 * 4, '=');
    char* at = out.data();
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        at[0] = alphabet[(n >> 18) & 63];
        at[1] = alphabet[(n >> 12) & 63];
        at[2] = alphabet[(n >> 6) & 63];
        at[3] = alphabet[n & 63];
        at += 4;
    }
    // One leftover byte fills two characters and two leftover bytes fill three, and the '='
    // already there pads the rest, so 4 bytes give 8 characters ending in "==".
    size_t rest = bytes.size() - i;
    if (rest) {
        uint32_t n = bytes[i] << 16;
        if (rest == 2)
            n |= bytes[i + 1] << 8;
        at[0] = alphabet[(n >> 18) & 63];
        at[1] = alphabet[(n >> 12) & 63];
        if (rest == 2)
            at[2] = alphabet[(n >> 6) & 63];
    }
    return out;
}

std::string Base64::encode(std::string_view bytes)
{
    return encode(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<uint8_t>> Base64::decode(std::string_view text)
{
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    uint32_t buffer = 0;
    int bits = 0;
    int symbols = 0;
    int padding = 0;
    for (char c : text) {
        if (c == '=') {
            ++padding;
            continue;
        }
        int value = valueOf(c);
        if (value < 0)
            continue;
        if (padding)
            return std::nullopt; // data after the padding
        buffer = (buffer << 6) | static_cast<uint32_t>(value);
        bits += 6;
        ++symbols;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    // A group of one symbol holds only six bits, less than a byte. With padding, the symbols and
    // '=' of the last group must make four, so "QQ==" passes and "QQ=" does not; unpadded tails of
    // two or three symbols pass.
    int tail = symbols % 4;
    if (tail == 1)
        return std::nullopt;
    if (padding && (padding > 2 || (tail == 0) || tail + padding != 4))
        return std::nullopt;
    return out;
}

}
