// The replay file's bytes: encoding a game, and decoding one with every length, count and
// value checked before it is used. Little-endian, fixed field sizes, no padding, a CRC-32 at
// the end. No game state and no files: the score server reads uploads with the same code.
#include <cmath>
#include <cstring>

#include "replay/replay.h"

namespace {

// Turns a Replay into one run of bytes and back. Out appends the fields and In takes them off in
// the same order, so a field added on one side needs its twin at the same place on the other.
// EncodeReplay builds the input events in a second Out, because their byte count goes ahead of
// them, and puts the checksum last. DecodeReplay settles magic, version and checksum first, then
// reads the fields through In, whose first error sticks and turns later reads into zeros. Its
// answer is the reason for refusal, or an empty string when the replay is good.
const char kMagic[8] = {'Z', 'V', 'R', 'E', 'P', 'L', 'A', 'Y'};

// Table-driven CRC-32 in the reflected form, low bit first, starting from all ones and inverted at
// the end. The nine characters 123456789 give 0xCBF43926, a quick test after any change here.
uint32_t Crc32(const uint8_t* p, size_t n) {
    // Made once, safely even when two threads (the game and its sync) first need it at once.
    struct Table {
        uint32_t v[256];
        Table() {
            for (uint32_t i = 0; i < 256; ++i) {
                uint32_t c = i;
                for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                v[i] = c;
            }
        }
    };
    static const Table table_;
    const uint32_t* table = table_.v;
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// ---- Writing ----
struct Out {
    std::vector<uint8_t> b;
    void U8(uint8_t v) { b.push_back(v); }
    void U16(uint16_t v) { U8(uint8_t(v)), U8(uint8_t(v >> 8)); }
    void U32(uint32_t v) { U16(uint16_t(v)), U16(uint16_t(v >> 16)); }
    void U64(uint64_t v) { U32(uint32_t(v)), U32(uint32_t(v >> 32)); }
    void F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    // Longer text is cut to its first `most` bytes. The length goes out as a single byte, so
    // `most` must not exceed 255.
    void Text(const std::string& s, size_t most) {
        const size_t n = s.size() < most ? s.size() : most;
        U8(uint8_t(n));
        b.insert(b.end(), s.begin(), s.begin() + long(n));
    }
    // Seven bits a byte, lowest first, with the top bit set while more follow: 300 goes out as
    // 0xAC, 0x02.
    void VarU32(uint32_t v) {
        while (v >= 0x80) U8(uint8_t(v | 0x80)), v >>= 7;
        U8(uint8_t(v));
    }
    // Packs 256 flags into 32 bytes, flag i in bit i % 8 of byte i / 8, so flag 10 is bit 2 of
    // byte 1.
    void Bits(const bool (&flags)[256]) {
        for (int i = 0; i < 256; i += 8) {
            uint8_t byte = 0;
            for (int k = 0; k < 8; ++k) byte |= uint8_t(flags[i + k] ? 1 << k : 0);
            U8(byte);
        }
    }
};

// ---- Reading: every read checks what is left first ----
struct In {
    const uint8_t* p;
    size_t left;
    std::string error;

    // Once an error is set this refuses everything, so callers can read several fields in a row
    // and test `error` once. It moves nothing; the reader that asked does.
    bool Need(size_t n, const char* what) {
        if (!error.empty()) return false;
        if (n > left) {
            error = std::string("truncated in ") + what;
            return false;
        }
        return true;
    }
    uint8_t U8(const char* what) {
        if (!Need(1, what)) return 0;
        --left;
        return *p++;
    }
    uint16_t U16(const char* what) {
        if (!Need(2, what)) return 0;
        uint16_t v = uint16_t(p[0] | p[1] << 8);
        p += 2, left -= 2;
        return v;
    }
    uint32_t U32(const char* what) {
        if (!Need(4, what)) return 0;
        uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4, left -= 4;
        return v;
    }
    uint64_t U64(const char* what) {
        // The low half is read in its own statement because C++ does not fix which operand of | is
        // evaluated first.
        const uint64_t lo = U32(what);
        return lo | uint64_t(U32(what)) << 32;
    }
    float F32(const char* what) {
        const uint32_t v = U32(what);
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    // A length of zero is valid and gives an empty string, so only `error` tells that apart from a
    // failed read.
    std::string Text(size_t most, const char* what) {
        const size_t n = U8(what);
        if (!error.empty()) return {};
        if (n > most) {
            error = std::string(what) + " is too long";
            return {};
        }
        if (!Need(n, what)) return {};
        std::string s(reinterpret_cast<const char*>(p), n);
        p += n, left -= n;
        return s;
    }
    void Bits(bool (&flags)[256], const char* what) {
        if (!Need(32, what)) return;
        for (int i = 0; i < 256; ++i) flags[i] = (p[i / 8] >> (i % 8)) & 1;
        p += 32, left -= 32;
    }
    // Keeps the first reason, since later failures are often just its consequences.
    bool Fail(const std::string& why) {
        if (error.empty()) error = why;
        return false;
    }
};

// Both bounds are allowed; NaN and the infinities are refused.
bool Finite(float f, float lo, float hi) { return std::isfinite(f) && f >= lo && f <= hi; }

}  // namespace

std::vector<uint8_t> EncodeReplay(const Replay& r) {
    Out o;
    // Only an estimate to spare regrowth: an event takes two bytes, or more when its frame delta
    // is 31 or above.
    o.b.reserve(256 + r.events.size() * 3 + r.checkpoints.size() * 8);
    o.b.insert(o.b.end(), kMagic, kMagic + 8);
    o.U16(r.version);
    o.Text(r.game_version, kMostVersionBytes);
    o.U64(r.logic_id);
    o.Text(r.player, kMostNameBytes);
    o.U64(uint64_t(r.date));
    o.U64(r.rng);
    o.U16(uint16_t(r.start_values.size()));
    for (uint32_t v : r.start_values) o.U32(v);
    o.Bits(r.start_keys.held);
    o.Bits(r.start_keys.hit);
    o.U8(r.start_keys.close_requested ? 1 : 0);
    // Captions past the limit are dropped, and the count written is the cut one, so it matches the
    // records that follow.
    const size_t captions = r.captions.size() < kMostCaptions ? r.captions.size() : kMostCaptions;
    o.U8(uint8_t(captions));
    for (size_t i = 0; i < captions; ++i) {
        const StartCaption& c = r.captions[i];
        o.F32(c.x), o.F32(c.y);
        o.U32(uint32_t(c.count)), o.U32(uint32_t(c.count2)), o.U32(uint32_t(c.mode));
        o.F32(c.temp2i);
        o.Text(c.text, kMostCaptionText);
    }
    o.U32(uint32_t(r.score)), o.U32(uint32_t(r.wave)), o.U32(r.frames), o.U8(uint8_t(r.end));
    Out ev;
    uint32_t last = 0;
    // Events must come in frame order, as the unsigned delta would wrap if a frame went backwards.
    // A delta of 5 with flags 2 gives the head byte 42; a delta of 40 with flags 1 gives 249, then
    // a varint of 9, then the code.
    for (const InputEvent& e : r.events) {
        // Flags in the low 3 bits, the frame delta in the high 5 (31: a varint with the rest).
        const uint32_t delta = e.frame - last;
        last = e.frame;
        ev.U8(uint8_t((delta < 31 ? delta : 31) << 3 | (e.flags & 7)));
        if (delta >= 31) ev.VarU32(delta - 31);
        ev.U8(e.code);
    }
    o.U32(uint32_t(r.events.size()));
    o.U32(uint32_t(ev.b.size()));
    o.b.insert(o.b.end(), ev.b.begin(), ev.b.end());
    o.U32(uint32_t(r.checkpoints.size()));
    for (uint64_t c : r.checkpoints) o.U64(c);
    // Covers everything appended so far, magic included, so nothing may be added after it.
    o.U32(Crc32(o.b.data(), o.b.size()));
    return o.b;
}

std::string DecodeReplay(const uint8_t* data, size_t size, Replay& out) {
    out = Replay{};
    if (size > kMostReplayBytes) return "file is larger than 8 MB";
    // The 14 bytes are magic, version and checksum. Having them makes the compare below and the
    // reads at size - 4 stay inside the data.
    if (size < 8 + 2 + 4 || !data) return "truncated (too short to be a replay)";
    if (std::memcmp(data, kMagic, 8) != 0) return "not a replay file";
    In in{data + 8, size - 8, {}};
    out.version = in.U16("the version");
    if (out.version != kReplayVersion)
        return "replay format version " + std::to_string(out.version) + " is not supported (this game reads " +
               std::to_string(kReplayVersion) + ")";
    // The checksum covers every byte before it: a damaged file goes no further.
    const uint32_t stored = uint32_t(data[size - 4]) | uint32_t(data[size - 3]) << 8 |
                            uint32_t(data[size - 2]) << 16 | uint32_t(data[size - 1]) << 24;
    if (Crc32(data, size - 4) != stored) return "damaged (checksum mismatch)";
    in.left -= 4;   // the checksum itself is not part of the fields

    out.game_version = in.Text(kMostVersionBytes, "the game version");
    out.logic_id = in.U64("the logic id");
    out.player = in.Text(kMostNameBytes, "the player name");
    out.date = int64_t(in.U64("the date"));
    out.rng = in.U64("the start state");
    const uint16_t nfields = in.U16("the start state");
    if (in.error.empty() && nfields != StartFieldCount())
        in.Fail("start state has " + std::to_string(nfields) + " values, expected " + std::to_string(StartFieldCount()));
    // The bytes must be present before the vector is sized, and a wrong count has already set the
    // error, which makes Need refuse.
    if (in.Need(size_t(nfields) * 4, "the start state")) {
        out.start_values.resize(nfields);
        for (uint32_t& v : out.start_values) v = in.U32("the start state");
        if (in.error.empty()) {
            const std::string why = CheckStartValues(out.start_values);
            if (!why.empty()) in.Fail("start state: " + why);
        }
    }
    in.Bits(out.start_keys.held, "the start keyboard");
    in.Bits(out.start_keys.hit, "the start keyboard");
    const uint8_t close = in.U8("the start keyboard");
    if (close > 1) in.Fail("start keyboard: bad close flag");
    out.start_keys.close_requested = close == 1;
    // Code 0 stands for the close request among the input events, so no key may use it.
    if (out.start_keys.held[0] || out.start_keys.hit[0]) in.Fail("start keyboard: key code 0");
    const size_t ncaptions = in.U8("the captions");
    if (ncaptions > kMostCaptions) in.Fail("too many captions");
    for (size_t i = 0; i < ncaptions && in.error.empty(); ++i) {
        StartCaption c;
        c.x = in.F32("a caption"), c.y = in.F32("a caption");
        c.count = int32_t(in.U32("a caption")), c.count2 = int32_t(in.U32("a caption"));
        c.mode = int32_t(in.U32("a caption"));
        c.temp2i = in.F32("a caption");
        c.text = in.Text(kMostCaptionText, "a caption");
        // Stops before the range check, so a caption cut short is reported as truncated and not as
        // out of range.
        if (!in.error.empty()) break;
        if (!Finite(c.x, -100000.f, 100000.f) || !Finite(c.y, -100000.f, 100000.f) ||
            !Finite(c.temp2i, -100000.f, 100000.f) || c.count < -100000 || c.count > 100000 || c.count2 < -100000 ||
            c.count2 > 100000 || c.mode < 0 || c.mode > 4)
            in.Fail("a caption is out of range");
        out.captions.push_back(std::move(c));
    }
    out.score = int32_t(in.U32("the end")), out.wave = int32_t(in.U32("the end"));
    out.frames = in.U32("the end");
    const uint8_t end = in.U8("the end");
    if (in.error.empty()) {
        if (out.frames == 0) in.Fail("the game has no frames");
        else if (out.frames > kMostReplayFrames) in.Fail("more than 4 hours of frames");
        else if (end != 1 && end != 3 && end != 4) in.Fail("unknown end of game " + std::to_string(end));
        else if (out.score < 0 || out.wave < 0) in.Fail("negative score or wave");
    }
    out.end = GameEnd(end);

    const uint32_t nevents = in.U32("the input"), nbytes = in.U32("the input");
    if (in.error.empty()) {
        // These limits come before the reserve below, so a false count cannot claim much memory.
        // An event is at least two bytes: 10 events need 20. The product is taken in 64 bits so it
        // cannot wrap.
        if (nbytes > in.left) in.Fail("truncated in the input");
        else if (size_t(nevents) * 2 > nbytes) in.Fail("more input events than their bytes can hold");
        else if (uint64_t(nevents) > uint64_t(out.frames) * 257) in.Fail("more input events than frames allow");
    }
    if (in.error.empty()) {
        // A reader of its own, confined to nbytes, keeps a bad event from running on into the
        // checkpoints.
        In ev{in.p, nbytes, {}};
        out.events.reserve(nevents);
        uint64_t frame = 0;
        // Starts below every code, so that code 0 can be the first event of a frame.
        int last_code = -1;
        for (uint32_t i = 0; i < nevents && ev.error.empty(); ++i) {
            const uint8_t head = ev.U8("an input event");
            const uint8_t flags = head & 7;
            uint64_t delta = head >> 3;
            if (delta == 31) {
                uint64_t more = 0;
                for (int shift = 0; ev.error.empty(); shift += 7) {
                    const uint8_t b = ev.U8("an input event");
                    if (!ev.error.empty()) break;
                    // Five bytes, at shifts 0 to 28, carry any 32-bit value; a sixth is refused,
                    // which also keeps the shift within 64 bits.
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
            // Codes must rise strictly within one frame, so a key appears at most once there; a
            // new frame starts the order afresh.
            if (delta > 0) last_code = -1;
            frame += delta;
            // Frames count from 1, and the last one is out.frames itself. The sum is 64 bits wide,
            // so a huge delta lands outside the range instead of wrapping back into it.
            if (frame == 0 || frame > out.frames) ev.Fail("an input event lies outside the game's frames");
            else if (int(code) <= last_code) ev.Fail("input events out of order");
            else if ((flags & kEventClose) && (code != 0 || flags != kEventClose)) ev.Fail("a bad close request");
            else if (!(flags & kEventClose) && code == 0) ev.Fail("an input event for key code 0");
            last_code = code;
            out.events.push_back(InputEvent{uint32_t(frame), code, flags});
        }
        // The byte count must be used up exactly by the stated number of events.
        if (ev.error.empty() && ev.left != 0) ev.Fail("input events leave bytes over");
        if (!ev.error.empty()) in.Fail(ev.error);
        // The events were read through `ev`, so the main reader has to step over their block
        // itself.
        in.p += nbytes, in.left -= nbytes;
    }
    const uint32_t nchecks = in.U32("the checkpoints");
    // Whole intervals only: the division drops a remainder, and a game shorter than
    // kCheckpointEvery frames has no checkpoints.
    if (in.error.empty() && nchecks != out.frames / kCheckpointEvery)
        in.Fail("the checkpoints do not match the frame count");
    if (in.Need(size_t(nchecks) * 8, "the checkpoints")) {
        out.checkpoints.resize(nchecks);
        for (uint64_t& c : out.checkpoints) c = in.U64("the checkpoints");
    }
    if (in.error.empty() && in.left != 0) in.Fail("bytes left over after the checkpoints");
    // Drops whatever was filled in before the error, so no half-read replay reaches the caller
    // from here.
    if (!in.error.empty()) {
        out = Replay{};
        return in.error;
    }
    return {};
}
