// Damaged replay files: a real recording mutated at random (bits flipped, bytes changed,
// cut, grown, counts rewritten), half of them sealed with a correct checksum again so that
// the checks behind it are reached. Each must be refused with one line or play back to a
// clear result: nothing crashes, nothing hangs, memory stays bounded. Runs under the
// sanitizers in ./test.sh; ZV_FUZZ_REPLAYS=<n> makes it longer (default 300 files).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "replay_games.h"

namespace {

uint32_t Crc(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

void Reseal(std::vector<uint8_t>& b) {
    if (b.size() < 4) return;
    const uint32_t c = Crc(b.data(), b.size() - 4);
    for (int k = 0; k < 4; ++k) b[b.size() - 4 + size_t(k)] = uint8_t(c >> (8 * k));
}

class ReplayFuzz : public ReplayTest {};

TEST_F(ReplayFuzz, DamagedFilesAreRefusedOrPlayedSafely) {
    long files = 300;
    if (const char* env = std::getenv("ZV_FUZZ_REPLAYS")) files = std::max(1L, std::atol(env));
    // A short real game with plenty of input.
    const Replay rec = PlayGame(RandomPlayer{99, 240});
    const std::vector<uint8_t> good = EncodeReplay(rec);
    ASSERT_GT(good.size(), 100u);
    headless::SetRecording(false);   // only the game's own work while playing back

    std::mt19937 rng(2026);
    long refused = 0, played = 0, sealed = 0;
    for (long n = 0; n < files; ++n) {
        std::vector<uint8_t> b = good;
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 6) {
                case 0: b[rng() % b.size()] ^= uint8_t(1u << (rng() % 8)); break;
                case 1: b[rng() % b.size()] = uint8_t(rng()); break;
                case 2: b.resize(rng() % b.size()); break;
                case 3: b.insert(b.begin() + long(rng() % b.size()), uint8_t(rng())); break;
                case 4: {   // a 32-bit count somewhere turned absurd
                    if (b.size() < 8) break;
                    const size_t at = rng() % (b.size() - 4);
                    const uint32_t v = rng() % 2 ? 0xFFFFFFFFu : rng();
                    for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (8 * k));
                    break;
                }
                default: b.erase(b.begin() + long(rng() % b.size())); break;
            }
            if (b.empty()) b.push_back(0);
        }
        if (rng() % 2) Reseal(b), ++sealed;
        Replay r;
        const std::string why = DecodeReplay(b.data(), b.size(), r);
        if (!why.empty()) {
            ++refused;
            EXPECT_EQ(why.find('\n'), std::string::npos);
            EXPECT_LT(why.size(), 200u);
            continue;
        }
        // A file that reads plays back to an answer within the frames it claims.
        ASSERT_LE(r.frames, kMostReplayFrames);
        // Valid but long, or enough played back already: reading it was the point.
        if (r.frames > 20 * rec.frames || played >= std::max(20L, files / 16)) continue;
        ++played;
        const PlaybackResult res = CheckReplay(r);
        EXPECT_LE(res.frames, r.frames + 1);
        EXPECT_EQ(res.ended_as_recorded, res.diverged_at == 0 && !res.left_by_viewer);
    }
    EXPECT_GT(refused, files / 2);
    RecordProperty("refused", int(refused));
    RecordProperty("played", int(played));
    (void)sealed;
}

}  // namespace
