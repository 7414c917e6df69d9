// The head of a replay file as the game writes it: the 8-byte magic "ZVREPLAY", a 16-bit
// format version, the game's version (a length byte and text), the 64-bit id of the game
// logic, then the player's name (a length byte and text). Little-endian, no padding.
#include "server/replay_header.h"

#include <cstring>

#include "server/forms.h"

namespace scores {

std::optional<std::string> ReplayPlayer(const std::string& body, std::string& why) {
    static const char kMagic[8] = {'Z', 'V', 'R', 'E', 'P', 'L', 'A', 'Y'};
    size_t at = 0;
    auto need = [&](size_t n) { return body.size() >= at && body.size() - at >= n; };
    if (!need(10) || std::memcmp(body.data(), kMagic, 8) != 0) {
        why = "it does not begin like a replay file";
        return std::nullopt;
    }
    at = 10;   // magic and format version; whether the version is readable is the checker's call
    if (!need(1) || !need(1 + size_t(static_cast<unsigned char>(body[at])) + 8)) {
        why = "truncated in its head";
        return std::nullopt;
    }
    at += 1 + size_t(static_cast<unsigned char>(body[at])) + 8;   // game version, logic id
    if (!need(1)) {
        why = "truncated in its head";
        return std::nullopt;
    }
    const size_t n = static_cast<unsigned char>(body[at]);
    if (!need(1 + n)) {
        why = "truncated in the player's name";
        return std::nullopt;
    }
    std::string player = body.substr(at + 1, n);
    if (!ValidName(player)) {
        why = "the player's name is not 1 to 32 printable characters";
        return std::nullopt;
    }
    return player;
}

std::string ReplayFileName(int64_t id) { return "zerov-vexon-" + std::to_string(id) + ".zvr"; }

}  // namespace scores
