// The start values a replay carries: the shared values a game reads before it sets them
// itself, in file order, each with the range a game started from the menu can have. Kept
// apart from the game's state so that whatever reads replays (the score server too) judges a
// start the same way; record.cpp knows where each value lives.
#include <cmath>
#include <cstring>

#include "replay/replay.h"

namespace {

// Each range is what a game started from the menu can begin with, no wider: a replay whose
// start no game can have (a weapon no powerup grants, a ship away from the centre) is not a
// game that was played. docs/replay-format.md says why each range is what it is.
struct StartField {
    const char* name;
    bool real;       // an f32, else an i32
    double lo, hi;   // the values a game can begin with
};

const StartField kStartFields[] = {
    {"player_x", true, 512, 512},   // ResetGame puts the ship in the centre, at rest
    {"player_y", true, 386, 386},
    {"player_dx", true, 0, 0},
    {"player_dy", true, 0, 0},
    {"player_turnangle", true, 0, 360},
    {"Thrusting", false, 6, 21},    // a ship type's idle or thrust lines
    {"ShieldOn", false, 0, 0},
    {"ShieldAngle", false, 0, 358},
    {"FireMode", false, 0, 7},      // 0, or a weapon a powerup grants
    {"PlayerFireDelay", false, 0, 40},
    {"TimeSinceLastUFO", false, 0, 0},
    {"TimeSinceLastUFOloft", false, 0, 1000},
    {"TestZoom", true, 0, 25},
    {"newkey", false, 0, 255},
    {"VectorZoom", true, 0.8, 1},
    {"ChangePlayerCoords", false, 0, 150},
    {"leftkey", false, 0, 255},
    {"rightkey", false, 0, 255},
    {"thrustkey", false, 0, 255},
    {"firekey", false, 0, 255},
    {"shieldkey", false, 0, 255},
    {"GridX1Offset", true, 0, 96},   // each layer's offset stays within its spacing
    {"GridY1Offset", true, 0, 96},
    {"GridX2Offset", true, 0, 64},
    {"GridY2Offset", true, 0, 64},
    {"GridX3Offset", true, 0, 128},
    {"GridY3Offset", true, 0, 128},
    {"scratch.x", false, -256, 1280},   // a shot's place, just past the field's edges
    {"scratch.y", false, -256, 1024},   // that, or a text row of the last screen
};
constexpr size_t kFieldCount = sizeof kStartFields / sizeof kStartFields[0];

}  // namespace

size_t StartFieldCount() { return kFieldCount; }
const char* StartFieldName(size_t i) { return i < kFieldCount ? kStartFields[i].name : ""; }
bool StartFieldIsReal(size_t i) { return i < kFieldCount && kStartFields[i].real; }

std::string CheckStartValues(const std::vector<uint32_t>& values) {
    if (values.size() != kFieldCount) return "wrong number of values";
    for (size_t i = 0; i < kFieldCount; ++i) {
        const StartField& f = kStartFields[i];
        double d;
        if (!f.real) {
            int32_t x;
            std::memcpy(&x, &values[i], 4);
            d = x;
        } else {
            float x;
            std::memcpy(&x, &values[i], 4);
            if (!std::isfinite(x)) return std::string(f.name) + " is not a number";
            d = x;
        }
        if (d < f.lo || d > f.hi) return std::string(f.name) + " is out of range";
    }
    return {};
}
