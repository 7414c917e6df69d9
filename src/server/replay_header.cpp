// What the server reads of an upload: the file decoded by the game's own reader (every length,
// count and start value checked as the game checks them), then the keys that tell one game
// from a copy of it.
#include "server/replay_header.h"

#include <cstring>

#include "replay/replay.h"
#include "server/forms.h"

namespace scores {
namespace {

// 64-bit FNV-1a over values in a fixed width, texts with their length first.
struct Hash {
    uint64_t h = 0xcbf29ce484222325ull;
    void Byte(uint8_t b) { h = (h ^ b) * 0x100000001b3ull; }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) Byte(uint8_t(v >> (8 * i)));
    }
    void U64(uint64_t v) { U32(uint32_t(v)), U32(uint32_t(v >> 32)); }
    void Real(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void Text(const std::string& s) {
        U32(uint32_t(s.size()));
        for (char c : s) Byte(uint8_t(c));
    }
    std::string Hex() const {
        static const char digits[] = "0123456789abcdef";
        std::string out(16, '0');
        for (int i = 0; i < 16; ++i) out[size_t(i)] = digits[(h >> (60 - 4 * i)) & 15];
        return out;
    }
};

// The game itself: its start and its input, as decoded.
std::string GameKey(const Replay& r) {
    Hash g;
    g.U64(r.rng);
    for (uint32_t v : r.start_values) g.U32(v);
    for (int k = 0; k < 256; ++k) g.Byte(uint8_t((r.start_keys.held[k] ? 1 : 0) | (r.start_keys.hit[k] ? 2 : 0)));
    g.Byte(r.start_keys.close_requested ? 1 : 0);
    g.U32(uint32_t(r.captions.size()));
    for (const StartCaption& c : r.captions) {
        g.Real(c.x), g.Real(c.y), g.U32(uint32_t(c.count)), g.U32(uint32_t(c.count2)), g.U32(uint32_t(c.mode));
        g.Real(c.temp2i), g.Text(c.text);
    }
    g.U32(uint32_t(r.events.size()));
    for (const InputEvent& e : r.events) g.U32(e.frame), g.Byte(e.code), g.Byte(e.flags);
    return g.Hex();
}

// The game as it went: its recorded end and every checkpoint.
std::string OutcomeKey(const Replay& r) {
    if (r.checkpoints.empty()) return "";
    Hash o;
    for (uint32_t v : {uint32_t(r.score), uint32_t(r.wave), r.frames, uint32_t(r.end)}) o.U32(v);
    for (uint64_t c : r.checkpoints) o.U64(c);
    return o.Hex();
}

}  // namespace

std::optional<ReplayFacts> ReadReplayFacts(const std::string& body, std::string& why) {
    Replay r;
    why = DecodeReplay(reinterpret_cast<const uint8_t*>(body.data()), body.size(), r);
    if (!why.empty()) return std::nullopt;
    if (!ValidName(r.player)) {
        why = "the player's name is not 1 to 32 printable characters";
        return std::nullopt;
    }
    ReplayFacts facts;
    facts.player = r.player;
    facts.game_key = GameKey(r);
    facts.outcome_key = OutcomeKey(r);
    facts.score = r.score, facts.wave = r.wave, facts.frames = r.frames;
    return facts;
}

std::string ReplayFileName(int64_t id) { return "zerov-vexon-" + std::to_string(id) + ".zvr"; }

}  // namespace scores
