// Helpers of the settings-file tests: the file's bytes built field by field, and reading and
// writing whole files.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "game/state.h"
#include "persist/persist.h"

namespace settings_bytes {

inline void Int(std::string& out, int32_t v) {
    const auto u = uint32_t(v);
    for (int i = 0; i < 4; ++i) out.push_back(char((u >> (8 * i)) & 0xFF));
}
inline void Line(std::string& out, const std::string& s) { out += s + "\r\n"; }

// The file as it must be after a first start: default keys and switches, the given name,
// a blank online table and the start-up local table, then the two empty lines and the note.
// The switches may be given other values (a damaged file).
inline std::string FirstStartFile(const std::string& name, int32_t full = 0, int32_t sound = 1, int32_t grid = 1) {
    std::string b;
    for (int32_t v : {37, 39, 164, 162, 32, 0}) Int(b, v);
    Line(b, name);
    for (int32_t v : {full, sound, grid}) Int(b, v);
    for (int i = 0; i < 75; ++i) Line(b, " ");
    for (int i = 0; i < 25; ++i) {
        Line(b, (i < 9 ? "Quillon0" : "Quillon") + std::to_string(i + 1));
        Line(b, std::to_string(250000 - 10000 * i));
        Line(b, std::to_string(25 - i));
    }
    b += "\r\n\r\n";
    Line(b, "Don't bother trying to changing any");
    Line(b, "of these values, because they're not");
    Line(b, "synced with the online server - only");
    Line(b, "the latest in-game score is synced.");
    return b;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace settings_bytes
