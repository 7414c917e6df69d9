// The settings file: the bytes written after a first start, load and save round trips,
// safe reading of damaged files, the atomic save and the local high-score table.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "frontend/frontend.h"
#include "game_fixture.h"
#include "persist/persist.h"
#include "settings_files.h"

using namespace settings_bytes;

class SettingsFileTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        home_ = plat::GetEnv("HOME");
        // An empty home would turn the paths below into ones at the root of the file system, where
        // these tests write and delete. A fatal failure in SetUp keeps the test body from running.
        ASSERT_FALSE(home_.empty());
    }
    std::string Documents() const { return home_ + "/Documents"; }
    std::string FilePath() const { return Documents() + "/VavuzEroraSettings.dat"; }
    // Puts a file in place without going through the game's own save, so reading can be tested on
    // bytes that a save would not produce.
    void PutFile(const std::string& bytes) const {
        std::filesystem::create_directories(Documents());
        WriteFile(FilePath(), bytes);
    }
    // Every file in `folder` other than the given names: temporaries a save left behind.
    static std::vector<std::string> OtherFiles(const std::string& folder, std::vector<std::string> names) {
        // Lists only the folder itself, not the folders inside it. The folder has to exist, as the
        // iterator throws otherwise.
        std::vector<std::string> others;
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            const std::string n = e.path().filename().string();
            if (std::find(names.begin(), names.end(), n) == names.end()) others.push_back(n);
        }
        return others;
    }
    std::vector<std::string> Strays() const { return OtherFiles(Documents(), {"VavuzEroraSettings.dat"}); }
    std::string home_;
};

TEST_F(SettingsFileTest, PathFollowsHome) {
    EXPECT_EQ(HomeFolder, home_);
    EXPECT_EQ(SettingsPath(), home_ + "/Documents/VavuzEroraSettings.dat");
    // With no home known the path is still built, starting at the root.
    HomeFolder.clear();
    EXPECT_EQ(SettingsPath(), "/Documents/VavuzEroraSettings.dat");
}

TEST_F(SettingsFileTest, FirstStartWritesTheWorkedExampleByteForByte) {
    ASSERT_FALSE(std::filesystem::exists(Documents()));   // a first start: not even the folder
    SaveSettings();
    const std::string bytes = ReadFile(FilePath());
    const std::string expected = FirstStartFile("noname");
    // Fatal, since the loop below indexes into the bytes and needs them to be there.
    ASSERT_EQ(bytes.size(), expected.size());
    EXPECT_EQ(bytes, expected);
    // The beginning spelled out as bytes.
    const unsigned char head[] = {0x25, 0, 0, 0, 0x27, 0, 0, 0, 0xA4, 0, 0, 0, 0xA2, 0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0};
    // Six 32-bit numbers, lowest byte first: 0x25 is 37 for the left key, then 39, 164, 162 and 32
    // for right, thrust, fire and shield, then the glow level 0. They take 6 x 4 = 24 bytes, so
    // the name starts at offset 24, and its 6 letters and line end make the 8 bytes compared next.
    for (size_t i = 0; i < sizeof head; ++i) EXPECT_EQ(static_cast<unsigned char>(bytes[i]), head[i]) << i;
    EXPECT_EQ(bytes.substr(24, 8), "noname\r\n");
    EXPECT_EQ(Strays(), std::vector<std::string>{});   // nothing left beside it
}

TEST_F(SettingsFileTest, LoadThenSaveRoundTripsUnchanged) {
    // A file unlike the defaults in every field, with bytes above 127 and a negative glow.
    std::string b;
    // Left, right, thrust, fire and shield key, then the glow level. The order is the file format:
    // the fields carry no names, so moving one shifts the meaning of all that follow.
    for (int32_t v : {65, 68, 87, 32, 162, -2}) Int(b, v);
    Line(b, "J\xE9r\xF4me 7");
    // Full screen, sound and grid, in this order.
    for (int32_t v : {1, 0, 0}) Int(b, v);
    // The online table comes first and the local one second, each as 25 groups of name, score and
    // level lines. The numbers differ from row to row, so a swapped table or a shifted row would
    // show.
    for (int i = 0; i < 25; ++i) Line(b, "net" + std::to_string(i)), Line(b, std::to_string(9000 - i)), Line(b, "3");
    for (int i = 0; i < 25; ++i) Line(b, "loc" + std::to_string(i)), Line(b, std::to_string(5000 - i)), Line(b, "2");
    b += "\r\n\r\n";
    for (const char* l : {"Don't bother trying to changing any", "of these values, because they're not",
                          "synced with the online server - only", "the latest in-game score is synced."})
        Line(b, l);
    PutFile(b);
    LoadSettings();
    EXPECT_EQ(leftkey, 65);
    EXPECT_EQ(shieldkey, 162);
    EXPECT_EQ(GlowAdjust, -2);
    EXPECT_EQ(size16, 14);   // the widths follow the glow level read
    EXPECT_EQ(PlayerName, "J\xE9r\xF4me 7");
    EXPECT_EQ(FullScreen, 1);
    // Loading also applies the switch to the window and does not merely store it.
    EXPECT_TRUE(plat::IsFullScreen());
    EXPECT_EQ(SoundON, 0);
    EXPECT_EQ(HighscoreNames[24], "net24");
    EXPECT_EQ(LocalHighscoreScores[3], "4997");
    // Removed so that the bytes compared below can only come from the save.
    std::filesystem::remove(FilePath());
    SaveSettings();
    EXPECT_EQ(ReadFile(FilePath()), b);
}

// Damaged and unusual files: what the game reads from them.
struct ReadCase {
    const char* what;
    // Builds the bytes when the case runs, and the check reads the globals after loading. Both are
    // functions, so each case can carry its own data and its own expectations.
    std::function<std::string()> file;
    std::function<void()> check;
};

// Writes the five default keys, the glow level, whatever the callback adds (normally the name
// line) and the three switches. The tables are left out, so a file built this way ends right after
// the grid switch.
std::string FileWith(std::function<void(std::string&)> after_keys, int32_t glow = 0, int32_t full = 0,
                     int32_t sound = 1, int32_t grid = 1) {
    std::string b;
    for (int32_t v : {37, 39, 164, 162, 32}) Int(b, v);
    Int(b, glow);
    after_keys(b);
    Int(b, full);
    Int(b, sound);
    Int(b, grid);
    return b;
}
void NameA(std::string& b) { Line(b, "a"); }

TEST_F(SettingsFileTest, DamagedFilesReadSafely) {
    const std::string long_name(5000, 'x');
    // Out-of-range values are handled in three ways. The glow level is held between -3 and 3, so 7
    // becomes 3. Only 1 means full screen, so 2 and -1 give a window. Sound and grid are on for
    // any value but 0, so -1 is on. The sound and grid cases set the other switch to 0, which
    // shows that the two are not mixed up.
    const ReadCase cases[] = {
        {"glow above the range is held at 3", [] { return FileWith([](std::string& b) { Line(b, "a"); }, 7); },
         [] { EXPECT_EQ(GlowAdjust, 3); EXPECT_EQ(size16, 19); }},
        {"glow far below the range is held at -3",
         [] { return FileWith([](std::string& b) { Line(b, "a"); }, INT32_MIN); },
         [] { EXPECT_EQ(GlowAdjust, -3); EXPECT_EQ(size32, 23); }},
        {"full screen 2 opens a window", [] { return FileWith([](std::string& b) { Line(b, "a"); }, 0, 2); },
         [] { EXPECT_EQ(FullScreen, 0); EXPECT_TRUE(plat::WindowOpen()); EXPECT_FALSE(plat::IsFullScreen()); }},
        {"full screen -1 opens a window", [] { return FileWith([](std::string& b) { Line(b, "a"); }, 0, -1); },
         [] { EXPECT_EQ(FullScreen, 0); EXPECT_FALSE(plat::IsFullScreen()); }},
        {"sound 2 reads as on", [] { return FileWith(NameA, 0, 0, 2, 0); },
         [] { EXPECT_EQ(SoundON, 1); EXPECT_EQ(GridON, 0); }},
        {"sound -1 reads as on", [] { return FileWith(NameA, 0, 0, -1, 0); },
         [] { EXPECT_EQ(SoundON, 1); EXPECT_EQ(GridON, 0); }},
        {"grid 2 reads as on", [] { return FileWith(NameA, 0, 0, 0, 2); },
         [] { EXPECT_EQ(GridON, 1); EXPECT_EQ(SoundON, 0); }},
        {"grid -1 reads as on", [] { return FileWith(NameA, 0, 0, 0, -1); },
         [] { EXPECT_EQ(GridON, 1); EXPECT_EQ(SoundON, 0); }},
        {"extreme switches read as their defaults", [] { return FileWith(NameA, 0, INT32_MAX, INT32_MIN, INT32_MAX); },
         [] { EXPECT_EQ(FullScreen, 0); EXPECT_EQ(SoundON, 1); EXPECT_EQ(GridON, 1); }},
        {"an over-long name is cut and the rest of its line skipped",
         [&] { return FileWith([&](std::string& b) { Line(b, long_name); }, 0, 1); },
         [] {
             // The name keeps its first kSettingsLineCap bytes. The rest of the line has to be
             // consumed as well, or the leftover x bytes would be read as the three switches.
             EXPECT_EQ(PlayerName, std::string(kSettingsLineCap, 'x'));
             EXPECT_EQ(FullScreen, 1);   // the next field is read from the right place
             EXPECT_EQ(SoundON, 1);
         }},
        {"a byte 0 ends a line", [] { return FileWith([](std::string& b) { b += std::string("ab\0", 3); }); },
         [] { EXPECT_EQ(PlayerName, "ab"); EXPECT_EQ(GridON, 1); }},
        {"ends inside the second key: it and every later field keep their defaults",
         [] {
             // One whole number and then two of the four bytes of the next. Taken as they are, the
             // bytes 1 and 2 would make 1 + 2 x 256 = 513; the right key must stay at 39 instead.
             std::string b;
             Int(b, 65);
             return b + std::string("\x01\x02", 2);
         },
         [] {
             EXPECT_EQ(leftkey, 65);
             EXPECT_EQ(rightkey, 39);
             EXPECT_EQ(firekey, 162);
             EXPECT_EQ(GlowAdjust, 0);
             EXPECT_EQ(PlayerName, "noname");
             EXPECT_EQ(SoundON, 1);
             EXPECT_EQ(HighscoreNames[0], " ");
             EXPECT_EQ(LocalHighscoreNames[0], "Quillon01");
         }},
        {"ends inside the full-screen switch",
         [] {
             // The file ends one byte into the full-screen number. That byte is 1, so filling it
             // up with zeros would switch to full screen; the unfinished field keeps its default
             // 0, and so do the fields after it.
             std::string b;
             for (int32_t v : {40, 39, 164, 162, 32, 2}) Int(b, v);
             Line(b, "ANNA");
             return b + "\x01";
         },
         [] {
             EXPECT_EQ(leftkey, 40);
             EXPECT_EQ(GlowAdjust, 2);
             EXPECT_EQ(PlayerName, "ANNA");
             EXPECT_EQ(FullScreen, 0);
             EXPECT_EQ(SoundON, 1);
             EXPECT_EQ(GridON, 1);
             EXPECT_EQ(HighscoreScores[7], " ");
         }},
        {"ends after the switches: every line past the end reads empty",
         [] { return FileWith([](std::string& b) { Line(b, "BO"); }); },
         [] {
             // Unlike a file cut off inside a number, one that ends between fields yields empty
             // lines: the tables get empty texts and not the start-up rows.
             EXPECT_EQ(PlayerName, "BO");
             EXPECT_EQ(HighscoreNames[0], "");
             EXPECT_EQ(LocalHighscoreNames[24], "");
             EXPECT_EQ(LocalHighscoreScores[0], "");
         }},
        {"key codes the game does not know stay harmless",
         [] {
             // Codes that are negative or above 255 are stored as read, so the functions that look
             // keys up have to cope with them: the name lookup gives "n/a", and the key tests
             // answer false.
             std::string b;
             for (int32_t v : {-5, 300, 99999, INT32_MIN, 256, 0}) Int(b, v);
             Line(b, "K");
             return b;
         },
         [] {
             EXPECT_EQ(leftkey, -5);
             EXPECT_EQ(thrustkey, 99999);
             EXPECT_STREQ(KeyName(thrustkey), "n/a");
             EXPECT_FALSE(plat::KeyDown(leftkey));
             EXPECT_FALSE(plat::KeyHit(firekey));
             // A few frames of play with them do not trip over anything.
             Cleartypes(1);
             // Play reads the five keys each frame, so this runs the bad codes through the game
             // itself and not just through the lookups above.
             ResetGame(0);
             for (int i = 0; i < 5; ++i) PlayFrame();
         }},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the defaults, because many checks are about a field keeping its
        // default. The state left by the case before would hide a field that was not reset.
        ResetAllState();
        StartUp();   // no file yet: the defaults
        PutFile(c.file());
        LoadSettings();
        c.check();
        // Must go before the next round, whose StartUp expects to find no file.
        std::filesystem::remove(FilePath());
    }
}

TEST_F(SettingsFileTest, DamagedSwitchesToggleOffAndOnAgain) {
    // Sound and grid stored as 2 and -1: F2 and F3 on the settings screen turn them off and on
    // like any others, and the file then holds 0 or 1.
    PutFile(FirstStartFile("ANNA", 0, 2, -1));
    LoadSettings();
    std::vector<int> sound, grid;
    OnFrames([&](long f) {
        // The value is recorded before the keys are hit, so the first entry is what was loaded: 1,
        // not the stored 2 or -1. Plain arithmetic such as 1 - 2 = -1 would never switch such a
        // value off.
        if (f >= 1 && f <= 3) {
            sound.push_back(SoundON), grid.push_back(GridON);
            headless::HitKey(key::F1 + 1), headless::HitKey(key::F1 + 2);
        }
        if (f == 4) sound.push_back(SoundON), grid.push_back(GridON), headless::HitKey(key::Escape);
    });
    Settings();
    // As loaded, then after the first, second and third press. Three presses leave both off, which
    // is what the saved file must hold.
    EXPECT_EQ(sound, (std::vector<int>{1, 0, 1, 0}));
    EXPECT_EQ(grid, (std::vector<int>{1, 0, 1, 0}));
    SaveSettings();
    EXPECT_EQ(ReadFile(FilePath()), FirstStartFile("ANNA", 0, 0, 0));
}

TEST_F(SettingsFileTest, NoFileKeepsGlowAndLocalTableAndBlanksTheOnlineTable) {
    // Every value differs from its default, so what is kept and what is reset can be told apart
    // after loading.
    GlowAdjust = 2, LocalHighscoreNames[3] = "MINE", HighscoreNames[3] = "NET", PlayerName = "X", leftkey = 1;
    LoadSettings();
    EXPECT_EQ(GlowAdjust, 2);
    // The widths are worked out again from the glow level kept, 16 + 2 = 18, even though there was
    // no file to read.
    EXPECT_EQ(size16, 18);
    EXPECT_EQ(LocalHighscoreNames[3], "MINE");
    EXPECT_EQ(HighscoreNames[3], " ");
    EXPECT_EQ(PlayerName, "noname");
    EXPECT_EQ(leftkey, 37);
}

// ---- An erased name ----

TEST_F(SettingsFileTest, QuittingTheEditorWithAnErasedNameSavesNoname) {
    // Four combinations, as the editor opened at a first start and the one opened later must both
    // save on either way of quitting.
    for (int firsttime : {0, 1}) {
        for (bool by_keys : {false, true}) {
            SCOPED_TRACE(std::string(firsttime ? "first-start editor" : "editor") +
                         (by_keys ? " / Control+Q" : " / close request"));
            // Makes sure that the file read below was written by this round.
            std::filesystem::remove_all(Documents());
            PlayerName = "AB";
            // Two Backspaces erase the name, then the program is asked to quit.
            OnFrames([by_keys](long f) {
                if (f == 1 || f == 2) headless::HitKey(key::Backspace);
                if (f == 3) {
                    if (by_keys) headless::PressKey(key::ControlLeft), headless::PressKey(key::Q);
                    else headless::RequestClose();
                }
            });
            // Stays at -1 if the editor returns normally, so the check for 0 also proves that the
            // program was asked to end.
            int status = -1;
            // Quitting is reported by an exception that carries the exit status, which lets the
            // test go on after it.
            try {
                SetPlayerName(firsttime);
            } catch (const plat::ProgramEnd& e) {
                status = e.status;
            }
            // The close request and the held keys outlive the exception. Left in place, they would
            // end the next round's editor before the name is erased.
            headless::SetFrameHook(nullptr);
            headless::RequestClose(false);
            headless::ReleaseAllKeys();
            EXPECT_EQ(status, 0);
            EXPECT_EQ(ReadFile(FilePath()), FirstStartFile("noname"));
            // Any name other than "noname", so that the value checked next has to come from the
            // file.
            PlayerName = "X";
            ReadSettings();
            EXPECT_EQ(PlayerName, "noname");   // so the editor opens by itself at the next start
        }
    }
}

TEST_F(SettingsFileTest, AnEmptyNameIsNeverSaved) {
    // Whatever left the name empty (a damaged file read as it is), every save writes "noname".
    PlayerName.clear();
    SaveSettings();
    EXPECT_EQ(ReadFile(FilePath()), FirstStartFile("noname"));
    EXPECT_EQ(PlayerName, "noname");
    // A finished game entering the table writes the file too.
    std::filesystem::remove(FilePath());
    PlayerName.clear();
    // A score of 300000 beats the 250000 in the first row, so the entry changes the table and
    // triggers a save without a call to SaveSettings here.
    Wave = 2;
    InsertScoreIntoLocaHighscoreList(300000);
    PlayerName = "X";
    ReadSettings();
    EXPECT_EQ(PlayerName, "noname");
    EXPECT_EQ(LocalHighscoreScores[0], "300000");
}

// ---- Saving is atomic ----

TEST_F(SettingsFileTest, SaveInterruptedBeforeTheRenameKeepsTheOldFile) {
    PutFile(FirstStartFile("OLDNAME"));
    const std::string before = ReadFile(FilePath());
    // Static so that the callback can use it without a capture.
    static std::string seen;
    // Called with the path of the finished new file just before it takes the old one's place.
    // Throwing here stands for a stop at the last moment before the rename.
    BeforeSettingsReplace = [](const std::string& written) {
        seen = ReadFile(written);
        throw std::runtime_error("power cut");
    };
    PlayerName = "NEWNAME";
    EXPECT_THROW(SaveSettings(), std::runtime_error);
    EXPECT_EQ(ReadFile(FilePath()), before);
    EXPECT_EQ(seen, FirstStartFile("NEWNAME"));   // the new file was complete beside the old one
    // The next save goes through and replaces it.
    BeforeSettingsReplace = nullptr;
    SaveSettings();
    EXPECT_EQ(ReadFile(FilePath()), FirstStartFile("NEWNAME"));
}

TEST_F(SettingsFileTest, DiskFullInTheMiddleKeepsTheOldFile) {
    PutFile(FirstStartFile("OLDNAME"));
    const std::string before = ReadFile(FilePath());
    // A file size limit makes writes past 300 bytes fail as a full disk does.
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    // By default the signal for exceeding the limit ends the process. With it ignored the write
    // simply fails, and the save can react to that.
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Only the soft limit is lowered. The hard limit stays as it was, so an ordinary user may
    // raise the soft one again afterwards.
    rlimit small = saved;
    // Less than a whole file: 25 local names such as Quillon01 take 11 bytes each with their line
    // ends, 275 together, and with the 24 bytes of numbers and 9 for the name line that is already
    // 308.
    small.rlim_cur = 300;
    setrlimit(RLIMIT_FSIZE, &small);
    PlayerName = "NEWNAME";
    SaveSettings();
    // Lifted before the checks, as the limit holds for the whole process and would hit anything
    // the test program writes.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_EQ(ReadFile(FilePath()), before);
    EXPECT_EQ(Strays(), std::vector<std::string>{});
}

TEST_F(SettingsFileTest, SavingKeepsThePermissionBits) {
    // An existing file keeps its bits, a private one stays private.
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0644), mode_t(0400)}) {
        SCOPED_TRACE(mode);
        PutFile(FirstStartFile("OLD"));
        ASSERT_EQ(chmod(FilePath().c_str(), mode), 0);
        SaveSettings();
        struct stat st {};
        ASSERT_EQ(stat(FilePath().c_str(), &st), 0);
        // The mask removes the file type, which is kept in the same field.
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(ReadFile(FilePath()), FirstStartFile("noname"));
        std::filesystem::remove(FilePath());
    }
    // A first file gets the usual bits: 0666 less the umask.
    for (const mode_t mask : {mode_t(022), mode_t(027)}) {
        SCOPED_TRACE(mask);
        const mode_t old_mask = umask(mask);
        SaveSettings();
        // The umask belongs to the whole process, so it is put back right after the save and
        // before a check can fail.
        umask(old_mask);
        struct stat st {};
        ASSERT_EQ(stat(FilePath().c_str(), &st), 0);
        // 0666 with mask 022 gives 0644, and with mask 027 it gives 0640.
        EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
        std::filesystem::remove(FilePath());
    }
}

TEST_F(SettingsFileTest, ASettingsFileThatIsALinkIsReplacedAtItsTarget) {
    namespace fs = std::filesystem;
    struct LinkCase {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;   // link (under home) -> what it holds
        std::string target;                                       // under home; "" for none
        bool target_exists;
    };
    const std::string h = home_;
    const LinkCase cases[] = {
        {"absolute link", {{"Documents/VavuzEroraSettings.dat", h + "/store/real.dat"}}, "store/real.dat", true},
        {"relative link", {{"Documents/VavuzEroraSettings.dat", "../store/real.dat"}}, "store/real.dat", true},
        {"link to a link",
         {{"Documents/VavuzEroraSettings.dat", "../store/hop.dat"}, {"store/hop.dat", "deep/real.dat"}},
         "store/deep/real.dat", true},
        {"link to a file not made yet", {{"Documents/VavuzEroraSettings.dat", "../store/real.dat"}},
         "store/real.dat", false},
        {"links in a loop", {{"Documents/VavuzEroraSettings.dat", "../store/a"}, {"store/a", "../Documents/VavuzEroraSettings.dat"}},
         "", false},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(h + "/Documents");
        fs::remove_all(h + "/store");
        fs::create_directories(h + "/Documents");
        fs::create_directories(h + "/store/deep");
        // A relative link is resolved from the folder that holds it, not from the home folder. In
        // the case of two links, Documents leads to store/hop.dat, and "deep/real.dat" found there
        // means store/deep/real.dat.
        for (const auto& [link, to] : c.links) fs::create_symlink(to, h + "/" + link);
        const std::string target = h + "/" + c.target;
        if (c.target_exists) {
            WriteFile(target, FirstStartFile("OLD"));
            // Tighter than the usual bits, so the check further down can tell a kept mode from a
            // newly made one.
            ASSERT_EQ(chmod(target.c_str(), 0600), 0);
        }
        PlayerName = "NEW";
        SaveSettings();   // a loop saves nothing, and breaks nothing
        for (const auto& [link, to] : c.links) {
            // A rename onto the link's own path would put a plain file in its place, so the save
            // has to follow the chain first. Each link must still hold its original text.
            EXPECT_TRUE(fs::is_symlink(h + "/" + link)) << link;
            EXPECT_EQ(fs::read_symlink(h + "/" + link).string(), to) << link;
        }
        if (!c.target.empty()) {
            EXPECT_EQ(ReadFile(target), FirstStartFile("NEW"));
            ReadSettings();
            EXPECT_EQ(PlayerName, "NEW");   // read back through the link
            struct stat st {};
            ASSERT_EQ(stat(target.c_str(), &st), 0);
            // A file that is made new gets its bits from the umask, so there is no fixed value to
            // expect in that case.
            if (c.target_exists) {
                EXPECT_EQ(st.st_mode & 07777, 0600u);
            }
        }
        // Nothing beside the links and the target.
        std::vector<std::string> docs, store, deep;
        // Sorts the known links and the target by folder, so that whatever else turns up counts as
        // left behind. The target's folder is looked at too, as a temporary file could lie there
        // rather than in Documents.
        for (const auto& [link, to] : c.links) {
            const fs::path l(link);
            (l.parent_path() == "Documents" ? docs : store).push_back(l.filename().string());
        }
        const fs::path t(c.target);
        if (!c.target.empty()) (t.parent_path() == "store" ? store : deep).push_back(t.filename().string());
        // The folder itself is an entry of store and would otherwise be reported as a stray.
        store.push_back("deep");
        EXPECT_EQ(OtherFiles(h + "/Documents", docs), std::vector<std::string>{});
        EXPECT_EQ(OtherFiles(h + "/store", store), std::vector<std::string>{});
        EXPECT_EQ(OtherFiles(h + "/store/deep", deep), std::vector<std::string>{});
    }
}

// Two saves at once: each stops just before its rename until the other has got there too.
namespace two_saves {
// Guards the counter and both lists, which the two saving threads change.
std::mutex m;
std::condition_variable cv;
int arrived = 0;
std::vector<std::string> temps, contents;
void Meet(const std::string& temp) {
    // Held for the whole function except while waiting, when the condition variable releases it;
    // this is what lets the second save get in.
    std::unique_lock<std::mutex> lock(m);
    ++arrived;
    temps.push_back(temp);
    cv.notify_all();
    // Bounded: a save that never comes leaves the other to go on after a while.
    cv.wait_for(lock, std::chrono::seconds(10), [] { return arrived >= 2; });
    contents.push_back(ReadFile(temp));   // both are complete with the other one written too
}
}  // namespace two_saves

TEST_F(SettingsFileTest, TwoSavesAtOnceLeaveOneWholeFile) {
    PutFile(FirstStartFile("OLD"));
    PlayerName = "BOTH";
    BeforeSettingsReplace = two_saves::Meet;
    std::thread a(SaveSettings), b(SaveSettings);
    a.join();
    b.join();
    // Removed before the many saves below, which would otherwise be added to the lists too.
    BeforeSettingsReplace = nullptr;
    // Fatal, because the next lines index both entries.
    ASSERT_EQ(two_saves::temps.size(), 2u);
    EXPECT_NE(two_saves::temps[0], two_saves::temps[1]);   // each wrote a file of its own
    // The new file is made in the folder of the one it replaces. A rename is atomic only within
    // one file system, which a general temporary folder would not guarantee.
    EXPECT_EQ(std::filesystem::path(two_saves::temps[0]).parent_path().string(), Documents());
    EXPECT_EQ(two_saves::contents, (std::vector<std::string>{FirstStartFile("BOTH"), FirstStartFile("BOTH")}));
    EXPECT_EQ(ReadFile(FilePath()), FirstStartFile("BOTH"));
    EXPECT_EQ(Strays(), std::vector<std::string>{});
    // And many more, freely interleaved.
    std::vector<std::thread> savers;
    // A hundred saves from four threads. Nobody changes the settings meanwhile, so whichever save
    // comes last, the file must hold the same bytes.
    for (int t = 0; t < 4; ++t)
        savers.emplace_back([] {
            for (int i = 0; i < 25; ++i) SaveSettings();
        });
    for (std::thread& t : savers) t.join();
    EXPECT_EQ(ReadFile(FilePath()), FirstStartFile("BOTH"));
    EXPECT_EQ(Strays(), std::vector<std::string>{});
}

TEST_F(SettingsFileTest, MissingFolders) {
    // The Documents folder is made when it is missing...
    ASSERT_FALSE(std::filesystem::exists(Documents()));
    SaveSettings();
    EXPECT_TRUE(std::filesystem::exists(FilePath()));
    // ...but a home folder that does not exist is not: nothing is written, nothing breaks.
    HomeFolder = home_ + "/gone";
    // A save makes the last folder of the path only, so a home that has gone missing is not
    // created again as a side effect.
    SaveSettings();
    EXPECT_FALSE(std::filesystem::exists(home_ + "/gone"));
}

// ---- Local high-score table ----

struct InsertCase {
    const char* what;
    int last_row_score;   // score text of row 24 before (-1: the start-up table)
    int score;
    // Rows count from 0 here, while the ranks on the score screen count from 1: row 24 is rank 25.
    int row;              // where the game must appear, -1 for nowhere
};

TEST_F(SettingsFileTest, ScoresEnterTheLocalTable) {
    const InsertCase cases[] = {
        {"0 is never entered", -1, 0, -1},
        {"0 is not entered when the last row holds 0", 0, 0, -1},
        {"above row 0 goes to row 0", -1, 300000, 0},
        {"245000 goes to row 1", -1, 245000, 1},
        {"equal to row 0 goes below it", -1, 250000, 1},
        {"equal to row 24 is not entered", -1, 10000, -1},
        {"just above row 24 replaces it", -1, 10001, 24},
        {"between rows 11 and 12", -1, 135000, 12},
    };
    for (const InsertCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each insertion moves rows, so every case needs the start-up table again.
        FillDefaultLocalHighscores();
        if (c.last_row_score >= 0) LocalHighscoreScores[24] = std::to_string(c.last_row_score);
        std::string names[25], scores[25];
        // Copies of the table before the insertion; the loop below compares against them to see
        // which rows moved.
        for (int i = 0; i < 25; ++i) names[i] = LocalHighscoreNames[i], scores[i] = LocalHighscoreScores[i];
        // Both scores go back to 0 so that the personal best equals the case's score afterwards,
        // rather than a larger one from the case before.
        PlayerName = "McBride", Wave = 7, LastScore = 0, PersonalHighScore = 0;
        InsertScoreIntoLocaHighscoreList(c.score);
        EXPECT_EQ(LastScore, c.score);
        EXPECT_EQ(PersonalHighScore, c.score);
        for (int i = 0; i < 25; ++i) {
            // Rows above the entry stay, and rows below it take the content of the row before. For
            // 245000 at row 1, row 0 keeps 250000 and row 2 gets what row 1 held. With row -1
            // nothing may move.
            if (c.row < 0 || i < c.row) {
                EXPECT_EQ(LocalHighscoreNames[i], names[i]) << i;
                EXPECT_EQ(LocalHighscoreScores[i], scores[i]) << i;
            } else if (i == c.row) {
                EXPECT_EQ(LocalHighscoreNames[i], "McBride");   // capitals kept
                EXPECT_EQ(LocalHighscoreScores[i], std::to_string(c.score));
                EXPECT_EQ(LocalHighscoreLevels[i], "7");
            } else {
                EXPECT_EQ(LocalHighscoreNames[i], names[i - 1]) << i;   // moved down, old row 24 gone
            }
        }
        // The arrays have an element past the 25 rows. It must stay empty, so the old last row is
        // dropped and not pushed into it.
        EXPECT_EQ(LocalHighscoreNames[25], "");
    }
}

TEST_F(SettingsFileTest, LastAndPersonalScoresChangeEvenOutsideTheTable) {
    InsertScoreIntoLocaHighscoreList(5000);
    EXPECT_EQ(LastScore, 5000);
    EXPECT_EQ(PersonalHighScore, 5000);
    // A lower score replaces the last score but not the personal best, which only rises.
    InsertScoreIntoLocaHighscoreList(3000);
    EXPECT_EQ(LastScore, 3000);
    EXPECT_EQ(PersonalHighScore, 5000);
    EXPECT_EQ(LocalHighscoreNames[24], "Quillon25");
    EXPECT_FALSE(std::filesystem::exists(FilePath()));   // the table did not change: nothing written
}

TEST_F(SettingsFileTest, ATableEntryIsWrittenAtOnce) {
    PlayerName = "Zed", Wave = 3;
    InsertScoreIntoLocaHighscoreList(260000);
    ASSERT_TRUE(std::filesystem::exists(FilePath()));
    // Overwrites the entry in memory, so the values checked after reading can only come from the
    // file.
    FillDefaultLocalHighscores();
    ReadSettings();
    EXPECT_EQ(LocalHighscoreNames[0], "Zed");
    EXPECT_EQ(LocalHighscoreScores[0], "260000");
    EXPECT_EQ(LocalHighscoreLevels[0], "3");
    EXPECT_EQ(LocalHighscoreNames[1], "Quillon01");
}

TEST_F(SettingsFileTest, DamagedScoreTextsCompareAsNumbers) {
    LocalHighscoreScores[0] = "";             // empty counts as 0
    LocalHighscoreScores[24] = "-20";
    // A score of 1 beats the 0 in row 0, the first lower row from the top, and so goes in there,
    // although the rows below hold larger numbers.
    InsertScoreIntoLocaHighscoreList(1);
    EXPECT_EQ(LocalHighscoreNames[0], "noname");
    FillDefaultLocalHighscores();
    LocalHighscoreScores[0] = "99999999999999999999";   // too long for any integer: the largest
    // Even the largest int does not beat the overlong text. An equal score goes below the one
    // already there, so the entry lands in row 1.
    InsertScoreIntoLocaHighscoreList(INT_MAX);
    EXPECT_EQ(LocalHighscoreNames[0], "Quillon01");
    EXPECT_EQ(LocalHighscoreScores[1], std::to_string(INT_MAX));
}
