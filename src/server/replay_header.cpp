// The replay file as the game writes it (docs/replay-format.md), walked field by field with
// the game's own rules; the server keeps no copy of the game logic, so this walker stands
// in for src/replay/format.cpp, whose start-value checks need the game's state.
#include "server/replay_header.h"

#include <cmath>
#include <cstring>

#include "server/forms.h"

namespace scores {
namespace {

constexpr uint16_t kVersion = 1;
constexpr size_t kStartValues = 29;   // format version 1
constexpr size_t kMostCaptions = 64, kMostCaptionText = 64, kMostNameBytes = 64, kMostVersionBytes = 32;
constexpr uint32_t kMostFrames = 4u * 60u * 60u * 60u, kCheckpointEvery = 60;
constexpr uint8_t kClose = 4;   // the close request's flag

// The start values that are reals (player_x … player_turnangle, TestZoom, VectorZoom, the
// six grid offsets); the rest are whole numbers.
bool RealStartValue(size_t i) { return i <= 4 || i == 12 || i == 14 || (i >= 21 && i <= 26); }

uint32_t Crc32(const uint8_t* p, size_t n) {
    static const auto table = [] {
        struct T {
            uint32_t v[256];
        } t;
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t.v[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) c = table.v[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// 64-bit FNV-1a over values in a fixed width, texts with their length first.
struct Hash {
    uint64_t h = 0xcbf29ce484222325ull;
    void Byte(uint8_t b) { h = (h ^ b) * 0x100000001b3ull; }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) Byte(uint8_t(v >> (8 * i)));
    }
    void U64(uint64_t v) { U32(uint32_t(v)), U32(uint32_t(v >> 32)); }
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

// Reads little-endian fields; every read checks what is left first, and the first failure
// sticks.
struct In {
    const uint8_t* p;
    size_t left;
    std::string error;

    bool Need(size_t n, const char* what) {
        if (!error.empty()) return false;
        if (n > left) return Fail(std::string("truncated in ") + what);
        return true;
    }
    bool Fail(const std::string& why) {
        if (error.empty()) error = why;
        return false;
    }
    uint64_t Le(size_t n, const char* what) {
        if (!Need(n, what)) return 0;
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v |= uint64_t(p[i]) << (8 * i);
        p += n, left -= n;
        return v;
    }
    uint8_t U8(const char* what) { return uint8_t(Le(1, what)); }
    uint16_t U16(const char* what) { return uint16_t(Le(2, what)); }
    uint32_t U32(const char* what) { return uint32_t(Le(4, what)); }
    uint64_t U64(const char* what) { return Le(8, what); }
    std::string Text(size_t most, const char* what) {
        const size_t n = U8(what);
        if (!error.empty()) return {};
        if (n > most) {
            Fail(std::string(what) + " is too long");
            return {};
        }
        if (!Need(n, what)) return {};
        std::string s(reinterpret_cast<const char*>(p), n);
        p += n, left -= n;
        return s;
    }
};

float AsReal(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

bool Within(float f, float lo, float hi) { return std::isfinite(f) && f >= lo && f <= hi; }

// The start after the player's name and date: random state, values, keyboard, captions.
void ReadStart(In& in, Hash& game) {
    game.U64(in.U64("the start state"));
    const uint16_t count = in.U16("the start state");
    if (in.error.empty() && count != kStartValues) {
        in.Fail("start state has " + std::to_string(count) + " values, expected " + std::to_string(kStartValues));
    }
    for (size_t i = 0; i < kStartValues && in.error.empty(); ++i) {
        const uint32_t v = in.U32("the start state");
        if (in.error.empty() && RealStartValue(i) && !std::isfinite(AsReal(v))) in.Fail("start state: not a number");
        game.U32(v);
    }
    if (!in.Need(32 + 32 + 1, "the start keyboard")) return;
    if ((in.p[0] & 1) || (in.p[32] & 1)) in.Fail("start keyboard: key code 0");
    if (in.p[64] > 1) in.Fail("start keyboard: bad close flag");
    for (int i = 0; i < 65; ++i) game.Byte(in.p[i]);
    in.p += 65, in.left -= 65;

    const size_t captions = in.U8("the captions");
    if (captions > kMostCaptions) in.Fail("too many captions");
    game.U32(uint32_t(captions));
    for (size_t i = 0; i < captions && in.error.empty(); ++i) {
        const uint32_t x = in.U32("a caption"), y = in.U32("a caption");
        const int32_t count = int32_t(in.U32("a caption")), count2 = int32_t(in.U32("a caption"));
        const int32_t mode = int32_t(in.U32("a caption"));
        const uint32_t temp2i = in.U32("a caption");
        const std::string text = in.Text(kMostCaptionText, "a caption");
        if (!in.error.empty()) break;
        if (!Within(AsReal(x), -100000.f, 100000.f) || !Within(AsReal(y), -100000.f, 100000.f) ||
            !Within(AsReal(temp2i), -100000.f, 100000.f) || count < -100000 || count > 100000 || count2 < -100000 ||
            count2 > 100000 || mode < 0 || mode > 4) {
            in.Fail("a caption is out of range");
        }
        for (uint32_t v : {x, y, uint32_t(count), uint32_t(count2), uint32_t(mode), temp2i}) game.U32(v);
        game.Text(text);
    }
}

// The input events: `bytes` of them, each decoded to (frame, code, flags) before hashing.
void ReadEvents(In& in, uint32_t frames, Hash& game) {
    const uint32_t events = in.U32("the input"), bytes = in.U32("the input");
    if (!in.error.empty()) return;
    if (bytes > in.left) {
        in.Fail("truncated in the input");
        return;
    }
    if (size_t(events) * 2 > bytes) {
        in.Fail("more input events than their bytes can hold");
        return;
    }
    if (uint64_t(events) > uint64_t(frames) * 257) {
        in.Fail("more input events than frames allow");
        return;
    }
    game.U32(events);
    In ev{in.p, bytes, {}};
    uint64_t frame = 0;
    int last_code = -1;
    for (uint32_t i = 0; i < events && ev.error.empty(); ++i) {
        const uint8_t head = ev.U8("an input event");
        const uint8_t flags = head & 7;
        uint64_t delta = head >> 3;
        if (delta == 31) {
            uint64_t more = 0;
            for (int shift = 0; ev.error.empty(); shift += 7) {
                const uint8_t b = ev.U8("an input event");
                if (!ev.error.empty()) break;
                if (shift > 28) {
                    ev.Fail("an input event's frame is too far");
                    break;
                }
                more |= uint64_t(b & 0x7F) << shift;
                if (!(b & 0x80)) break;
            }
            delta += more;
        }
        const uint8_t code = ev.U8("an input event");
        if (!ev.error.empty()) break;
        if (delta > 0) last_code = -1;
        frame += delta;
        if (frame == 0 || frame > frames) ev.Fail("an input event lies outside the game's frames");
        else if (int(code) <= last_code) ev.Fail("input events out of order");
        else if ((flags & kClose) && (code != 0 || flags != kClose)) ev.Fail("a bad close request");
        else if (!(flags & kClose) && code == 0) ev.Fail("an input event for key code 0");
        last_code = code;
        game.U32(uint32_t(frame));
        game.Byte(code);
        game.Byte(flags);
    }
    if (ev.error.empty() && ev.left != 0) ev.Fail("input events leave bytes over");
    if (!ev.error.empty()) in.Fail(ev.error);
    in.p += bytes, in.left -= bytes;
}

}  // namespace

std::optional<ReplayFacts> ReadReplayFacts(const std::string& body, std::string& why) {
    static const char kMagic[8] = {'Z', 'V', 'R', 'E', 'P', 'L', 'A', 'Y'};
    const auto* data = reinterpret_cast<const uint8_t*>(body.data());
    if (body.size() < 8 + 2 + 4 || std::memcmp(data, kMagic, 8) != 0) {
        why = "it does not begin like a replay file";
        return std::nullopt;
    }
    In in{data + 8, body.size() - 8 - 4, {}};   // the checksum is no field
    if (const uint16_t version = in.U16("the version"); version != kVersion) {
        why = "replay format version " + std::to_string(version) + " is not read here";
        return std::nullopt;
    }
    const size_t end = body.size() - 4;
    const uint32_t stored = uint32_t(data[end]) | uint32_t(data[end + 1]) << 8 | uint32_t(data[end + 2]) << 16 |
                            uint32_t(data[end + 3]) << 24;
    if (Crc32(data, end) != stored) {
        why = "damaged (checksum mismatch)";
        return std::nullopt;
    }

    ReplayFacts facts;
    Hash game, outcome;
    in.Text(kMostVersionBytes, "the game version");
    in.U64("the logic id");
    facts.player = in.Text(kMostNameBytes, "the player name");
    if (in.error.empty() && !ValidName(facts.player)) in.Fail("the player's name is not 1 to 32 printable characters");
    in.U64("the date");
    ReadStart(in, game);

    facts.score = int32_t(in.U32("the end")), facts.wave = int32_t(in.U32("the end"));
    facts.frames = in.U32("the end");
    const uint8_t how = in.U8("the end");
    if (in.error.empty()) {
        if (facts.frames == 0) in.Fail("the game has no frames");
        else if (facts.frames > kMostFrames) in.Fail("more than 4 hours of frames");
        else if (how != 1 && how != 3 && how != 4) in.Fail("unknown end of game " + std::to_string(how));
        else if (facts.score < 0 || facts.wave < 0) in.Fail("negative score or wave");
    }
    for (uint32_t v : {uint32_t(facts.score), uint32_t(facts.wave), facts.frames, uint32_t(how)}) outcome.U32(v);
    if (in.error.empty()) ReadEvents(in, facts.frames, game);

    const uint32_t checkpoints = in.U32("the checkpoints");
    if (in.error.empty() && checkpoints != facts.frames / kCheckpointEvery) {
        in.Fail("the checkpoints do not match the frame count");
    }
    if (in.Need(size_t(checkpoints) * 8, "the checkpoints")) {
        for (uint32_t i = 0; i < checkpoints; ++i) outcome.U64(in.U64("the checkpoints"));
    }
    if (in.error.empty() && in.left != 0) in.Fail("bytes left over after the checkpoints");
    if (!in.error.empty()) {
        why = in.error;
        return std::nullopt;
    }
    facts.game_key = game.Hex();
    if (checkpoints > 0) facts.outcome_key = outcome.Hex();
    return facts;
}

std::string ReplayFileName(int64_t id) { return "zerov-vexon-" + std::to_string(id) + ".zvr"; }

}  // namespace scores
