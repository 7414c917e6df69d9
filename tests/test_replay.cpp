// Recorded games: every game is written to the replay folder when it ends, plays back to the
// same end with every checkpoint equal whatever the viewer's settings, and a changed input
// shows at the first checkpoint after it. The file is read with every count checked.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "persist/persist.h"
#include "replay_games.h"

namespace fs = std::filesystem;

namespace {

// The viewer's machine differs from the player's in everything that is not the game.
void ScrambleViewer() {
    SeedRnd(987654);
    leftkey = key::A, rightkey = key::A + 3, thrustkey = key::A + 22, firekey = key::Space, shieldkey = key::A + 18;
    SoundON = 1 - SoundON;
    GridON = 0;
    GlowAdjust = 3;
    player_turnangle = 123.0f;
    FireMode = 5;
}

TEST_F(ReplayTest, EveryGameIsWrittenAndPlaysBackToTheSameEnd) {
    // Leaves after 20 seconds, unless the rocks have taken every ship before.
    const Replay rec = PlayGame(RandomPlayer{7, 1200});
    ASSERT_FALSE(LastReplayPath.empty());
    EXPECT_EQ(fs::path(LastReplayPath).parent_path().string(), ReplayFolder());
    EXPECT_TRUE(rec.end == GameEnd::Left || rec.end == GameEnd::Lost);
    EXPECT_EQ(rec.score, Score);
    EXPECT_GT(rec.score, 0) << "the random player should hit something in 20 seconds";
    EXPECT_EQ(rec.checkpoints.size(), rec.frames / 60);
    EXPECT_GT(rec.frames, 600u);
    EXPECT_EQ(rec.player, "Tester");
    const std::string name = fs::path(LastReplayPath).filename().string();
    EXPECT_NE(name.find("_Tester_" + std::to_string(rec.score) + ".zvr"), std::string::npos) << name;

    Replay r;
    ASSERT_EQ(ReadReplayFile(LastReplayPath, r), "");
    EXPECT_EQ(r.frames, rec.frames);
    EXPECT_EQ(r.events.size(), rec.events.size());
    EXPECT_EQ(r.checkpoints, rec.checkpoints);

    FreshProgram();
    ScrambleViewer();
    const std::vector<uint32_t> viewer = CaptureStartValues();
    const PlaybackResult res = CheckReplay(r);
    EXPECT_TRUE(res.ended_as_recorded) << "diverged at " << res.diverged_at;
    EXPECT_EQ(res.diverged_at, 0u);
    EXPECT_EQ(res.score, rec.score);
    EXPECT_EQ(res.wave, rec.wave);
    EXPECT_EQ(res.frames, rec.frames);
    EXPECT_EQ(res.end, rec.end);
    // The viewer's keys and the rest are theirs again afterwards, and watching a game
    // enters its score nowhere.
    EXPECT_EQ(CaptureStartValues(), viewer);
    EXPECT_EQ(leftkey, key::A);
    EXPECT_EQ(LastScore, 0);
}

TEST_F(ReplayTest, AMovedInputEventShowsAtTheNextCheckpoint) {
    // Thrust from frame 30 for 20 frames, then the random player; the ship is in its grace
    // period at first, so nothing but the input decides what happens.
    RandomPlayer rnd{11, 900};
    const Replay rec = PlayGame([rnd](long f) {
        if (f == 30) headless::PressKey(thrustkey);
        else if (f == 50) headless::ReleaseKey(thrustkey);
        else if (f > 200) rnd(f);
    });
    auto it = std::find_if(rec.events.begin(), rec.events.end(),
                           [](const InputEvent& e) { return e.code == thrustkey && (e.flags & kEventHeld); });
    ASSERT_NE(it, rec.events.end());
    ASSERT_EQ(it->frame, 30u);

    FreshProgram();
    ASSERT_TRUE(CheckReplay(rec).ended_as_recorded);
    // Thrust starting 5 frames later: the ship is elsewhere from frame 31 on, first seen by
    // the checkpoint of frame 60.
    Replay moved = rec;
    for (InputEvent& e : moved.events)
        if (e.frame == 30 && e.code == thrustkey) e.frame = 35;
    std::stable_sort(moved.events.begin(), moved.events.end(), [](const InputEvent& a, const InputEvent& b) {
        return a.frame != b.frame ? a.frame < b.frame : a.code < b.code;
    });
    // Written and read back, as a file someone changed would be.
    Replay back;
    const std::vector<uint8_t> bytes = EncodeReplay(moved);
    ASSERT_EQ(DecodeReplay(bytes.data(), bytes.size(), back), "");
    FreshProgram();
    const PlaybackResult res = CheckReplay(back);
    EXPECT_FALSE(res.ended_as_recorded);
    EXPECT_EQ(res.diverged_at, 60u);

    // A release moved into the second minute shows at the checkpoint after it.
    Replay late = rec;
    auto rel = std::find_if(late.events.begin(), late.events.end(),
                            [](const InputEvent& e) { return e.frame > 400 && e.code == thrustkey; });
    ASSERT_NE(rel, late.events.end());
    const uint32_t f = rel->frame;
    rel->frame = f + 1;
    std::stable_sort(late.events.begin(), late.events.end(), [](const InputEvent& a, const InputEvent& b) {
        return a.frame != b.frame ? a.frame < b.frame : a.code < b.code;
    });
    FreshProgram();
    const PlaybackResult res2 = CheckReplay(late);
    EXPECT_FALSE(res2.ended_as_recorded);
    EXPECT_EQ(res2.diverged_at, (f + 1 + 59) / 60 * 60) << "event at frame " << f;
}

TEST_F(ReplayTest, AChangedEndIsADifference) {
    const Replay rec = PlayGame(RandomPlayer{5, 300});
    ASSERT_EQ(rec.end, GameEnd::Left);
    for (int what = 0; what < 3; ++what) {
        Replay r = rec;
        if (what == 0) r.score += 100;
        if (what == 1) r.end = GameEnd::Lost;
        if (what == 2) {
            // The recording claims a frame more than the game lasts: the game ends first.
            r.frames += 1;
        }
        FreshProgram();
        const PlaybackResult res = CheckReplay(r);
        EXPECT_FALSE(res.ended_as_recorded) << what;
        EXPECT_EQ(res.diverged_at, rec.frames) << what;
    }
}

TEST_F(ReplayTest, AGameEndedByAQuitRequestIsRecordedAndCheckedWithoutSavingAnything) {
    const Replay rec = PlayGame([](long f) {
        if (f == 500) headless::RequestClose(true);
    });
    headless::RequestClose(false);
    ASSERT_EQ(rec.end, GameEnd::Quit);
    EXPECT_EQ(rec.frames, 500u);
    ASSERT_FALSE(LastReplayPath.empty());
    // The viewer's settings file stays exactly as it was.
    std::remove(SettingsPath().c_str());
    FreshProgram();
    const PlaybackResult res = CheckReplay(rec);
    EXPECT_TRUE(res.ended_as_recorded) << res.diverged_at;
    EXPECT_EQ(res.end, GameEnd::Quit);
    struct stat st;
    EXPECT_NE(stat(SettingsPath().c_str(), &st), 0) << "the check wrote the settings file";
}

TEST_F(ReplayTest, ALostGameEndsOnTheGameOverScreenAsRecorded) {
    // A random player who never leaves, until every life is gone; then a key leaves the
    // Game Over screen.
    RandomPlayer rnd{21, 1L << 40};
    const Replay rec = PlayGame([rnd](long f) {
        if (Lives <= 0 || GameOver == 1) {
            headless::ReleaseAllKeys();
            if (f % 50 == 0) headless::HitKey(key::Return);
            return;
        }
        rnd(f);
    });
    ASSERT_EQ(rec.end, GameEnd::Lost);
    EXPECT_EQ(Lives, 0);
    FreshProgram();
    const PlaybackResult res = CheckReplay(rec);
    EXPECT_TRUE(res.ended_as_recorded) << res.diverged_at;
    EXPECT_EQ(res.end, GameEnd::Lost);
    EXPECT_EQ(res.score, rec.score);
}

TEST_F(ReplayTest, ATypicalGameTakesUnderTwoKilobytesAMinute) {
    // A busy player: a key goes down or up about ten times a second, fire taps among them.
    RandomPlayer busy{3, 3600 * 2, 40};
    const Replay rec = PlayGame([busy](long f) {
        if (Lives <= 1) Lives = 3;   // stays in play for the two minutes (the size is the point here)
        busy(f);
    });
    const std::vector<uint8_t> bytes = FileBytes(LastReplayPath);
    const double minutes = rec.frames / 3600.0;
    ASSERT_GT(minutes, 1.9);
    EXPECT_GT(rec.events.size() / minutes, 400.0) << "the player is busier than that";
    EXPECT_LT(bytes.size() / minutes, 2048.0) << bytes.size() << " bytes for " << minutes << " minutes";
}

TEST_F(ReplayTest, AFailedWriteLeavesTheGameAlone) {
    // The data folder is a file: nothing can be made under it.
    const std::string blocker = std::string(std::getenv("HOME")) + "/blocker";
    std::ofstream(blocker) << "x";
    setenv("XDG_DATA_HOME", blocker.c_str(), 1);
    testing::internal::CaptureStderr();
    const Replay& rec = PlayGame(RandomPlayer{2, 200});
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(rec.end, GameEnd::Left);
    EXPECT_TRUE(LastReplayPath.empty());
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("replay"), std::string::npos) << err;
    // The game went on to its end as always: the score is in the table.
    EXPECT_EQ(LastScore, rec.score);
}

TEST_F(ReplayTest, TheFolderFollowsXdgDataHome) {
    setenv("XDG_DATA_HOME", "/somewhere/data", 1);
    EXPECT_EQ(ReplayFolder(), "/somewhere/data/zerov-vexon/replays");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(ReplayFolder(), std::string(std::getenv("HOME")) + "/.local/share/zerov-vexon/replays");
}

TEST_F(ReplayTest, AGameWhoseNameIsTakenGetsANumberAndTheOtherFileStays) {
    // Two games left at once score nothing; the second one's name is taken before it ends.
    const auto leave = [](long f) {
        headless::ReleaseAllKeys();
        headless::HitKey(f % 2 == 0 ? key::Escape : key::Y);
    };
    const Replay first = PlayGame(leave);
    ASSERT_EQ(first.score, 0);
    const std::string folder = fs::path(LastReplayPath).parent_path().string();
    for (int64_t d = first.date; d < first.date + 10; ++d) {
        const std::string taken = folder + "/" + ReplayFileName(d, "Tester", 0);
        if (!fs::exists(taken)) std::ofstream(taken) << "another game";
    }
    const Replay second = PlayGame(leave);
    ASSERT_LT(second.date, first.date + 10);
    std::string name = ReplayFileName(second.date, "Tester", 0);
    name.replace(name.size() - 4, 4, "-2.zvr");
    EXPECT_EQ(LastReplayPath, folder + "/" + name);
    Replay r;
    EXPECT_EQ(ReadReplayFile(LastReplayPath, r), "");
    const std::vector<uint8_t> kept = FileBytes(folder + "/" + ReplayFileName(second.date, "Tester", 0));
    if (second.date != first.date) {
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "another game");
    }
}

TEST_F(ReplayTest, TheFolderKeepsTheBestAndTheMostRecent) {
    const std::string dir = std::string(std::getenv("HOME")) + "/keep";
    fs::create_directories(dir);
    // 60 games a minute apart; the score rises and falls so that best and recent differ.
    std::vector<std::pair<std::string, int>> games;
    for (int i = 0; i < 60; ++i) {
        const int score = (i * 37) % 60 * 1000;
        const std::string name = ReplayFileName(1700000000 + 60 * i, "P", score);
        std::ofstream(dir + "/" + name) << "x";
        games.push_back({name, score});
    }
    std::ofstream(dir + "/notes.txt") << "mine";
    // The oldest game scored nothing, but its score still waits to be posted.
    ASSERT_EQ(games[0].second, 0);
    PruneReplayFolder(dir, {games[0].first});
    std::vector<std::pair<std::string, int>> by_score = games;
    std::stable_sort(by_score.begin(), by_score.end(), [](auto& a, auto& b) { return a.second > b.second; });
    for (int i = 0; i < 60; ++i) {
        const bool recent = i >= 35 || i == 0;
        const bool best = std::find_if(by_score.begin(), by_score.begin() + 25, [&](auto& g) {
                              return g.first == games[i].first;
                          }) != by_score.begin() + 25;
        EXPECT_EQ(fs::exists(dir + "/" + games[i].first), recent || best) << games[i].first;
    }
    EXPECT_TRUE(fs::exists(dir + "/notes.txt"));
}

// ---- The file ----

class ReplayFile : public ReplayTest {
protected:
    static Replay Small() {
        Replay r;
        r.game_version = "1.0";
        r.logic_id = 0x1234;
        r.player = "Ann";
        r.date = 1765800000;
        r.rng = 42;
        r.start_values = CaptureStartValues();
        r.start_keys.held[key::Left] = true;
        r.captions.push_back(StartCaption{100, 200, 3, 4, 2, 0, "Missiles"});
        r.score = 1200, r.wave = 2, r.frames = 130, r.end = GameEnd::Left;
        r.events = {{1, key::Left, 0}, {5, key::Space, kEventHit}, {5, key::Right, kEventHeld | kEventHit},
                    {129, 0, kEventClose}};
        r.checkpoints = {0x1111, 0x2222};
        return r;
    }
    static uint32_t FloatBits(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return v;
    }
    static std::string Decode(const std::vector<uint8_t>& b) {
        Replay r;
        return DecodeReplay(b.data(), b.size(), r);
    }
    // The bytes with a correct checksum again, so that the checks behind it are reached.
    static std::vector<uint8_t> Resealed(std::vector<uint8_t> b) {
        if (b.size() < 4) return b;
        b.resize(b.size() - 4);
        // The checksum is the one EncodeReplay puts after the same bytes.
        uint32_t c = 0xFFFFFFFFu;
        for (uint8_t byte : b) {
            c ^= byte;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        c ^= 0xFFFFFFFFu;
        for (int k = 0; k < 4; ++k) b.push_back(uint8_t(c >> (8 * k)));
        return b;
    }
};

TEST_F(ReplayFile, WhatIsWrittenIsReadBack) {
    const Replay r = Small();
    const std::vector<uint8_t> b = EncodeReplay(r);
    Replay back;
    ASSERT_EQ(DecodeReplay(b.data(), b.size(), back), "");
    EXPECT_EQ(back.game_version, "1.0");
    EXPECT_EQ(back.logic_id, 0x1234u);
    EXPECT_EQ(back.player, "Ann");
    EXPECT_EQ(back.date, 1765800000);
    EXPECT_EQ(back.rng, 42u);
    EXPECT_EQ(back.start_values, r.start_values);
    EXPECT_TRUE(back.start_keys.held[key::Left]);
    EXPECT_FALSE(back.start_keys.held[key::Right]);
    ASSERT_EQ(back.captions.size(), 1u);
    EXPECT_EQ(back.captions[0].text, "Missiles");
    EXPECT_EQ(back.captions[0].mode, 2);
    EXPECT_EQ(back.score, 1200);
    EXPECT_EQ(back.wave, 2);
    EXPECT_EQ(back.frames, 130u);
    EXPECT_EQ(back.end, GameEnd::Left);
    ASSERT_EQ(back.events.size(), 4u);
    EXPECT_EQ(back.events[2].frame, 5u);
    EXPECT_EQ(back.events[2].code, key::Right);
    EXPECT_EQ(back.events[2].flags, kEventHeld | kEventHit);
    EXPECT_EQ(back.events[3].flags, kEventClose);
    EXPECT_EQ(back.checkpoints, r.checkpoints);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "ZVREPLAY");
}

TEST_F(ReplayFile, EveryTruncationAndEveryBitFlipIsRefused) {
    const std::vector<uint8_t> b = EncodeReplay(Small());
    for (size_t n = 0; n < b.size(); ++n) {
        const std::vector<uint8_t> cut(b.begin(), b.begin() + long(n));
        EXPECT_NE(Decode(cut), "") << "cut to " << n;
    }
    for (size_t i = 0; i < b.size() * 8; ++i) {
        std::vector<uint8_t> f = b;
        f[i / 8] ^= uint8_t(1 << (i % 8));
        EXPECT_NE(Decode(f), "") << "bit " << i;
    }
    std::vector<uint8_t> longer = b;
    longer.push_back(0);
    EXPECT_NE(Decode(longer), "");
}

// The start values a file carries are the ones the game reads and writes back: each field of
// the file has its place in the game's state, under its name and of its type.
TEST_F(ReplayFile, EachStartFieldHasItsPlaceInTheGame) { EXPECT_TRUE(StartPlacesMatchTheirFields()); }

TEST_F(ReplayFile, EachBadPartIsNamed) {
    struct Case {
        const char* what;
        std::function<void(Replay&)> change;
        const char* expect;
    };
    const Case cases[] = {
        {"version", [](Replay& r) { r.version = 2; }, "version 2 is not supported"},
        {"frames", [](Replay& r) { r.frames = kMostReplayFrames + 1; }, "more than 4 hours"},
        {"no frames", [](Replay& r) { r.frames = 0, r.checkpoints.clear(), r.events.clear(); }, "no frames"},
        {"checkpoints", [](Replay& r) { r.checkpoints.push_back(1); }, "checkpoints"},
        {"event after the end", [](Replay& r) { r.events.back().frame = 131; }, "outside the game's frames"},
        {"events out of order", [](Replay& r) { std::swap(r.events[1], r.events[2]); }, "out of order"},
        {"same key twice in a frame", [](Replay& r) { r.events[2].code = key::Space; }, "out of order"},
        {"unknown flags", [](Replay& r) { r.events[0].flags = kEventClose | kEventHit; }, "close request"},
        {"end", [](Replay& r) { r.end = GameEnd(2); }, "unknown end"},
        {"start value", [](Replay& r) { r.start_values[0] = 0x7FC00000; /* NaN */ }, "start state"},
        {"start range", [](Replay& r) { r.start_values[16] = 300; /* leftkey */ }, "leftkey is out of range"},
        // Starts no game from the menu can have: a weapon no powerup grants, a ship away from
        // the centre or moving, a shield already up, a saucer clock already running.
        {"weapon", [](Replay& r) { r.start_values[8] = 9; }, "FireMode is out of range"},
        {"ship place", [](Replay& r) { r.start_values[0] = FloatBits(300.0f); }, "player_x is out of range"},
        {"ship speed", [](Replay& r) { r.start_values[3] = FloatBits(-2.0f); }, "player_dy is out of range"},
        {"shield", [](Replay& r) { r.start_values[6] = 1; }, "ShieldOn is out of range"},
        {"saucer clock", [](Replay& r) { r.start_values[10] = 400; }, "TimeSinceLastUFO is out of range"},
        {"grid", [](Replay& r) { r.start_values[23] = FloatBits(65.0f); }, "GridX2Offset is out of range"},
        {"start count", [](Replay& r) { r.start_values.pop_back(); }, "start state has"},
        {"caption", [](Replay& r) { r.captions[0].mode = 9; }, "caption"},
    };
    for (const Case& c : cases) {
        Replay r = Small();
        c.change(r);
        const std::vector<uint8_t> b = EncodeReplay(r);
        const std::string why = Decode(b);
        EXPECT_NE(why.find(c.expect), std::string::npos) << c.what << ": " << why;
        EXPECT_EQ(why.find('\n'), std::string::npos);
    }
}

TEST_F(ReplayFile, AbsurdCountsAreRefusedBeforeAnythingIsMade) {
    const Replay r = Small();
    const std::vector<uint8_t> good = EncodeReplay(r);
    // From the end: checksum, the checkpoints and their count, the 9 bytes of the four
    // events (two each, one more for the delta of 124), their byte count, their count.
    const size_t nbytes_at = good.size() - 4 - 8 * r.checkpoints.size() - 4 - 9 - 4;
    const size_t nevents_at = nbytes_at - 4;
    ASSERT_EQ(good[nevents_at], 4);
    ASSERT_EQ(good[nbytes_at], 9);
    auto with = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> b = good;
        for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (8 * k));
        return Decode(Resealed(b));
    };
    EXPECT_NE(with(nevents_at, 0xFFFFFFFFu).find("more input events than"), std::string::npos);
    EXPECT_NE(with(nevents_at, 5), "");
    EXPECT_NE(with(nevents_at, 3).find("bytes over"), std::string::npos);
    EXPECT_NE(with(nbytes_at, 0xFFFFFFF0u).find("truncated"), std::string::npos);
    EXPECT_NE(with(nbytes_at, 8), "");
    // More events than the frames allow: 300 key changes within 2 frames.
    Replay crowded = Small();
    crowded.frames = 2, crowded.checkpoints.clear(), crowded.events.clear();
    for (uint32_t f = 1; f <= 2; ++f)
        for (int k = 1; k < 256; ++k) crowded.events.push_back({f, uint8_t(k), kEventHit});
    EXPECT_EQ(Decode(EncodeReplay(crowded)), "");   // every key in both frames is still possible
    crowded.events.push_back({2, 255, kEventHit});
    EXPECT_NE(Decode(EncodeReplay(crowded)), "");
    // The checkpoint count of a game claiming four hours, without the checkpoints.
    Replay big = Small();
    big.frames = kMostReplayFrames;
    big.checkpoints.clear();
    EXPECT_NE(Decode(EncodeReplay(big)).find("checkpoints"), std::string::npos);
}

TEST_F(ReplayFile, OversizedAndMissingFilesGiveOneLine) {
    const std::string dir = std::getenv("HOME");
    const std::string big = dir + "/big.zvr";
    {
        std::ofstream out(big, std::ios::binary);
        std::vector<char> block(1 << 20, 'x');
        for (int i = 0; i < 9; ++i) out.write(block.data(), long(block.size()));
    }
    Replay r;
    EXPECT_EQ(ReadReplayFile(big, r), "file is larger than 8 MB");
    EXPECT_NE(ReadReplayFile(dir + "/none.zvr", r).find("cannot open"), std::string::npos);
    EXPECT_NE(ReadReplayFile(dir, r), "");   // a folder
    std::ofstream(dir + "/text.zvr") << "hello, this is not a replay at all";
    EXPECT_EQ(ReadReplayFile(dir + "/text.zvr", r), "not a replay file");
}

}  // namespace
