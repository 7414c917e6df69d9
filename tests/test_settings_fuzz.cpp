// Reading the settings file survives anything: mutated, truncated and random files leave the
// game's globals in their safe ranges, and what was read saves and reads back unchanged.
// ZV_FUZZ_FILES=<n> sets how many files are tried (default: a short run).
#include <cstdlib>
#include <filesystem>
#include <random>

#include "game_fixture.h"
#include "persist/persist.h"
#include "settings_files.h"

using namespace settings_bytes;

namespace {
long FuzzFiles() {
    const std::string n = plat::GetEnv("ZV_FUZZ_FILES");
    const long v = n.empty() ? 0 : std::atol(n.c_str());
    return v > 0 ? v : 400;
}

// Everything that must hold whatever the file said.
void ExpectSafeGlobals() {
    ASSERT_GE(GlowAdjust, -3);
    ASSERT_LE(GlowAdjust, 3);
    ASSERT_TRUE(FullScreen == 0 || FullScreen == 1);
    ASSERT_TRUE(SoundON == 0 || SoundON == 1);
    ASSERT_TRUE(GridON == 0 || GridON == 1);
    ASSERT_EQ(plat::IsFullScreen(), FullScreen == 1);
    ASSERT_TRUE(plat::WindowOpen());
    ASSERT_EQ(size16, 16 + GlowAdjust);
    ASSERT_EQ(size32, 32 + 3 * GlowAdjust);
    ASSERT_LE(PlayerName.size(), kSettingsLineCap);
    for (int i = 0; i < kHighscoreSlots; ++i) {
        for (const std::string* s : {&HighscoreNames[i], &HighscoreScores[i], &HighscoreLevels[i],
                                     &LocalHighscoreNames[i], &LocalHighscoreScores[i], &LocalHighscoreLevels[i]})
            ASSERT_LE(s->size(), kSettingsLineCap);
    }
}

struct Snapshot {
    int32_t keys[6], switches[3];
    std::string name, online[75], local[75];
    static Snapshot Take() {
        Snapshot s{{leftkey, rightkey, thrustkey, firekey, shieldkey, GlowAdjust}, {FullScreen, SoundON, GridON}, PlayerName, {}, {}};
        for (int i = 0; i < 25; ++i) {
            s.online[3 * i] = HighscoreNames[i], s.online[3 * i + 1] = HighscoreScores[i];
            s.online[3 * i + 2] = HighscoreLevels[i];
            s.local[3 * i] = LocalHighscoreNames[i], s.local[3 * i + 1] = LocalHighscoreScores[i];
            s.local[3 * i + 2] = LocalHighscoreLevels[i];
        }
        return s;
    }
    bool operator==(const Snapshot& o) const {
        for (int i = 0; i < 6; ++i)
            if (keys[i] != o.keys[i]) return false;
        for (int i = 0; i < 3; ++i)
            if (switches[i] != o.switches[i]) return false;
        for (int i = 0; i < 75; ++i)
            if (online[i] != o.online[i] || local[i] != o.local[i]) return false;
        return name == o.name;
    }
};
}  // namespace

class SettingsFuzzTest : public GameTest {
protected:
    void TearDown() override {
        GameTest::TearDown();
        ResetSoundState();   // the decoded sounds go back before the program ends
    }
};

TEST_F(SettingsFuzzTest, AnyFileLoadsSafely) {
    const std::string docs = plat::GetEnv("HOME") + "/Documents";
    std::filesystem::create_directories(docs);
    const std::string path = docs + "/VavuzEroraSettings.dat";
    // A good file to start the mutations from: everything set, long lines included.
    PlayerName = "FUZZER";
    GlowAdjust = 1;
    for (int i = 0; i < 25; ++i) HighscoreNames[i] = "n" + std::to_string(i), HighscoreScores[i] = "12";
    SaveSettings();
    const std::string good = ReadFile(path);
    ASSERT_GT(good.size(), 1000u);

    std::mt19937 rng(20261215);
    auto pick = [&](size_t n) { return size_t(rng() % (n ? n : 1)); };
    const long files = FuzzFiles();
    for (long k = 0; k < files; ++k) {
        std::string f = good;
        switch (k % 6) {
            case 0:   // flipped bytes
                for (int i = 0, n = 1 + int(pick(20)); i < n; ++i) f[pick(f.size())] = char(rng());
                break;
            case 1:   // cut anywhere
                f.resize(pick(f.size() + 1));
                break;
            case 2:   // random bytes
                f.assign(pick(4000), '\0');
                for (char& c : f) c = char(rng());
                break;
            case 3: {   // an endless line somewhere
                const std::string run(20000 + pick(200000), char('A' + pick(26)));
                f.insert(pick(f.size()), run);
                break;
            }
            case 4: {   // line ends and zero bytes sprinkled in, or removed
                for (int i = 0, n = 1 + int(pick(30)); i < n; ++i) {
                    const size_t at = pick(f.size());
                    if (rng() % 2) f.insert(at, 1, "\r\n\0"[pick(3)]);
                    else if (!f.empty()) f.erase(at, 1);
                }
                break;
            }
            default:   // extreme integers in the integer fields
                for (size_t at : {size_t(0), size_t(20), size_t(4 * pick(6))}) {
                    const int32_t v = int32_t(rng());
                    for (int i = 0; i < 4 && at + i < f.size(); ++i) f[at + i] = char(v >> (8 * i));
                }
                break;
        }
        WriteFile(path, f);
        LoadSettings();
        ExpectSafeGlobals();
        if (HasFatalFailure()) {
            ADD_FAILURE() << "file " << k << " of " << f.size() << " bytes";
            return;
        }
        // What was read, saved and read again, is the same; only an empty name is saved as
        // "noname".
        Snapshot first = Snapshot::Take();
        if (first.name.empty()) first.name = "noname";
        SaveSettings();
        ReadSettings();
        ASSERT_TRUE(Snapshot::Take() == first) << "file " << k;
    }
}
