// What the server reads of a replay file itself: the player's name in its head. Whether the
// game in it is genuine is for the checker to say.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace scores {

// The player named in the replay's head; nothing, with `why` set, when the bytes do not
// begin like a replay of this game.
std::optional<std::string> ReplayPlayer(const std::string& body, std::string& why);

// The name a downloaded replay is saved under.
std::string ReplayFileName(int64_t id);

}  // namespace scores
