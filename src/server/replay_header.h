// What the server reads of a replay file itself: the whole file, decoded by the game's own
// reader, for the player's name and the keys that tell one game from a copy of it. Whether
// the game in it is genuine is for the checker to say.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace scores {

// ---- Reading an upload ----

struct ReplayFacts {
    std::string player;
    // The game itself: a hash of the decoded start (random state, start values, keyboard,
    // captions) and the decoded input events (frame, code, flags). Name, date, versions, the
    // recorded end and the checkpoints are left out, so a renamed or re-encoded copy keeps it.
    std::string game_key;
    // The game as it went: a hash of the recorded end and every checkpoint. Once the checker
    // has confirmed them, two replays with the same outcome played the same game whatever
    // their input says. Empty for a game shorter than one checkpoint.
    std::string outcome_key;
    int32_t score = 0, wave = 0;
    uint32_t frames = 0;
};

// The facts of a whole, well-formed replay file; nothing, with a one-line `why`, otherwise.
// Every length and count is checked against what is left before it is used, the checksum
// must match and the start values lie in their ranges, as when the game reads it.
std::optional<ReplayFacts> ReadReplayFacts(const std::string& body, std::string& why);

// The name a downloaded replay is saved under.
std::string ReplayFileName(int64_t id);

}  // namespace scores
