// The sound registry on the silent output: names, one voice per name, loops, pauses,
// volumes, failed loads, the start-up catalogue and the game's sound switch.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "audio/sound.h"
#include "game_fixture.h"
#include "platform/resources.h"
#include "sound_catalogue.h"

namespace {

// The match is exact, so callers pass the name as it is filed: lower case, with no folder or
// extension. An unknown name gives null, and most callers below use the result unchecked because
// the catalogue is loaded.
Sound* Record(const std::string& fx) {
    return Sound_List.FindFirst([&](Sound& s) { return s.FX == fx; });
}

// An unfiled name has length 0.0, so the length check in SetUp fails with a message instead of
// reading through a null record.
double Seconds(const std::string& fx) {
    const Sound* s = Record(fx);
    return s ? plat::SoundSeconds(s->soundFX) : 0.0;
}

// Presents `n` frames; the virtual clock moves on by 1/60 s with each.
void Frames(long n) {
    // A count of zero or less presents nothing, so callers can pass a difference of two frame
    // counts.
    for (long i = 0; i < n; ++i) plat::Flip();
}

// The last frame count after which a sound of `seconds` still sounds, and the first
// after which it has surely ended.
long FramesWithin(double seconds) { return long(std::floor(seconds * 60.0)) - 1; }
// The extra frame on each side absorbs rounding. A sound of 0.51 s lasts 30.6 frames: it must
// still sound after 29 and be over after 32.
long FramesPast(double seconds) { return long(std::ceil(seconds * 60.0)) + 1; }

// Presents frames, as the first screen does after start-up, until the catalogue start-up handed
// over is filed; a few seconds at most. The number of frames that took (-1: never filed).
long FramesUntilFiled() {
    // The limit is on the real clock. The virtual clock moves only with the frames, so it could
    // not tell a slow start from one that hangs.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (long frames = 1; std::chrono::steady_clock::now() < give_up; ++frames) {
        plat::Flip();
        // The counter stays 0 until the catalogue is filed and then shows its 24 loads.
        if (Sound_Counter == 24) return frames;
        // Lets real time pass between the frames, which Flip alone does not do here.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The callers require more than one frame, so -1 fails their check.
    return -1;
}

// Counts what the channels are told to play.
struct PlayCounter : plat::SoundTap {
    // Pointers in the order of the plays. They are compared with the soundFX of a record to tell
    // which name was started.
    std::vector<const plat::Sound*> played;
    void Played(plat::Channel, const plat::Sound* s) override { played.push_back(s); }
    void Stopped(plat::Channel) override {}
    void Paused(plat::Channel, bool) override {}
    void Volume(plat::Channel, float) override {}
};

// Counts records with a channel, not sounds that can be heard: a one-shot that has ended keeps its
// channel until it is stopped or played again.
int RecordsHoldingAChannel() {
    int n = 0;
    Sound_List.Walk([&](Sound& s) { n += s.channel != 0; });
    return n;
}

// The registry with the catalogue loaded, on the headless backend, without the rest of start-up.
class SoundTest : public testing::Test {
protected:
    // The order matters: the old registry is emptied first, and the resources are registered
    // before the loads that look their paths up. Loading in catalogue order numbers the records
    // from 1 to 24.
    void SetUp() override {
        plat::UseHeadlessBackend();
        headless::Reset();
        ResetSoundState();
        res::Clear();
        res::RegisterAll();
        for (const CatalogueEntry& e : kCatalogue) ASSERT_EQ(Sound::Load(e.path, e.loop, e.loop), 1) << e.path;
        // Every length above 0.1 s keeps the frame counts useful: 0.1 s is 6 frames, so
        // FramesWithin gives about 5 and never a negative number.
        for (const CatalogueEntry& e : kCatalogue) ASSERT_GT(Seconds(e.fx), 0.1) << e.fx;
    }
};

}  // namespace

// ---- Start-up ----------------------------------------------------------------------------------

TEST_F(GameTest, StartUpLoadsTheWholeCatalogueInOrder) {
    EXPECT_EQ(Sound_Counter, 24);
    // This has to stop the test when it fails, because the walk below indexes the catalogue once
    // for each record.
    ASSERT_EQ(Sound_List.Count(), 24u);
    int i = 0;
    Sound_List.Walk([&](Sound& s) {
        // The index moves on before the number is compared, so ChannelNr counts from 1: the first
        // record takes entry 0 and must carry number 1.
        const CatalogueEntry& e = kCatalogue[i++];
        EXPECT_EQ(s.FX, e.fx);
        EXPECT_EQ(s.ChannelNr, i) << e.fx;
        EXPECT_EQ(s.Loop, e.loop) << e.fx;
        EXPECT_NE(s.soundFX, nullptr) << e.fx;
        EXPECT_GT(plat::SoundSeconds(s.soundFX), 0.0) << e.fx;
        // Channel 0 means that the record has no voice; loading a sound does not start it.
        EXPECT_EQ(s.channel, 0u) << e.fx;
        EXPECT_EQ(s.isplay, 0) << e.fx;
        EXPECT_EQ(s.isresume, 0) << e.fx;
        EXPECT_EQ(s.count, 0) << e.fx;
        EXPECT_EQ(s.cvolume, 1.0f) << e.fx;
    });
    EXPECT_EQ(Sound_gvolume, 1.0f);
    EXPECT_NE(SoundSystem, nullptr);
}

// The names are written by the first frame after StartUp, not by StartUp itself. Output is
// captured in separate stretches so that each step answers for its own text.
TEST(PrepareAudio, StartUpWritesEachOutputNameOnItsOwnLineAndNothingElse) {
    struct Case {
        std::vector<std::string> outputs;
        std::string printed;
    };
    // No outputs print nothing at all, while an output with an empty name still gets its own empty
    // line.
    const Case cases[] = {
        {{}, ""},
        {{"Built-in mixer"}, "Built-in mixer\n"},
        {{"Speakers (front)", "", "Headphones"}, "Speakers (front)\n\nHeadphones\n"},
    };
    plat::UseHeadlessBackend();
    for (const Case& c : cases) {
        headless::Reset();
        ResetAllState();
        // Set after the resets and before StartUp, so that each case begins with its own list of
        // outputs.
        headless::SetAudioOutputs(c.outputs);
        testing::internal::CaptureStdout();
        StartUp();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the output is prepared after the next frame";
        testing::internal::CaptureStdout();
        plat::Flip();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        testing::internal::CaptureStdout();
        // Files the catalogue at once instead of over further frames, which is why all 24 records
        // can be counted right after it.
        FinishCatalogue();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "written once";
        EXPECT_EQ(Sound_List.Count(), 24u);   // the outputs do not change what loads

        testing::internal::CaptureStdout();
        // A direct call writes the whole list again, so writing it once is a matter of how
        // start-up calls this, not of a guard inside it.
        PrepareAudio();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    }
}

// The first screen's picture waits for neither the audio output nor the sounds' decoding: start-up
// leaves both until after the next frame. Any operation but Play asked for sooner files the
// catalogue there and then, and answers as if it had been filed all along; a sound played sooner
// waits and starts, from its beginning and only once, when the catalogue is filed.
TEST(SoundStartUp, TheCatalogueWaitsForTheFirstScreenAndWhatIsAskedSoonerIsAnsweredAsEver) {
    struct Case {
        const char* what;
        std::function<void()> ask;
        int sounding;   // records holding a channel afterwards
    };
    // Each action runs straight after StartUp. The number is 1 only where a play is still wanted
    // at filing: two spellings of one name make one voice, and a stop takes the waiting play back.
    const Case cases[] = {
        {"is playing", [] { EXPECT_EQ(Sound::IsPlaying("exp3"), 0); }, 0},
        {"stop", [] { Sound::Stop("all"); }, 0},
        {"pause", [] { Sound::Pause("all", 0); }, 0},
        {"channel volume", [] { Sound::ChannelVolume("exp3", 1.0f); }, 0},
        {"global volume", [] { Sound::GlobalVolume(100.0f); }, 0},
        {"played twice, then asked", [] {
             Sound::Play("exp3");
             Sound::Play("EXP3");
             // Play is the one operation that leaves the catalogue waiting, so the counter must
             // still be 0 after both calls; the question on the next line is what files it.
             EXPECT_EQ(Sound_Counter, 0) << "filed for a play";
             EXPECT_EQ(Sound::IsPlaying("exp3"), 1);
         }, 1},
        {"played, then stopped", [] {
             Sound::Play("exp3");
             Sound::Stop("exp3");
             EXPECT_EQ(Sound::IsPlaying("exp3"), 0);
         }, 0},
    };
    plat::UseHeadlessBackend();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        headless::Reset();
        ResetAllState();
        headless::SetAudioOutputs({"Built-in mixer"});
        testing::internal::CaptureStdout();
        StartUp();
        EXPECT_EQ(Sound_Counter, 0) << "loaded before the first screen's frame";
        // No frame is presented between StartUp and the checks, so whatever has been filed was
        // filed by this call.
        c.ask();
        // The capture spans StartUp and the action, so this also shows that filing early prepares
        // the output, and does so once.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Built-in mixer\n");
        ASSERT_EQ(Sound_Counter, 24);
        ASSERT_EQ(Sound_List.Count(), 24u);
        EXPECT_EQ(RecordsHoldingAChannel(), c.sounding);
    }
}

// The plays are queued by name: the second exp3 joins the first, and the queue starts in the order
// of the first requests, exp3 and then exp4.
TEST(SoundStartUp, ASoundPlayedBeforeTheCatalogueIsFiledStartsOnceWhenItIs) {
    plat::UseHeadlessBackend();
    headless::Reset();
    ResetAllState();
    StartUp();
    PlayCounter tap;
    // The tap is in place before the first play, so a voice started too early would be seen as
    // well.
    plat::SetSoundTap(&tap);
    Sound::Play("exp3");
    Sound::Play("exp4");
    Sound::Play("exp3");
    EXPECT_TRUE(tap.played.empty()) << "nothing can sound before the output is open";
    ASSERT_GT(FramesUntilFiled(), 1);
    // Both entries are read below, so a wrong count has to end the test here.
    ASSERT_EQ(tap.played.size(), 2u) << "lost, or played twice";
    EXPECT_EQ(tap.played[0], Record("exp3")->soundFX);
    EXPECT_EQ(tap.played[1], Record("exp4")->soundFX);
    const double length = Seconds("exp3");
    // The voices start in the frame that files the catalogue, so the length is counted from there
    // and not from the call to Play.
    Frames(FramesWithin(length));
    EXPECT_EQ(Sound::IsPlaying("exp3"), 1) << "cut short";
    Frames(FramesPast(length) - FramesWithin(length));
    EXPECT_EQ(Sound::IsPlaying("exp3"), 0) << "longer than the sound";
    EXPECT_EQ(tap.played.size(), 2u) << "played again";
    plat::SetSoundTap(nullptr);
}

// Frames alone must bring the catalogue in: the first prepares the output and a later one files
// the sounds. The second half resets the registry while the catalogue is still waiting.
TEST(SoundStartUp, FiledAfterTheFirstScreensFramesWhenNothingAsksSooner) {
    plat::UseHeadlessBackend();
    headless::Reset();
    ResetAllState();
    headless::SetAudioOutputs({"Built-in mixer"});
    StartUp();
    // StartUp presents a frame of its own, so the count is compared with this starting value and
    // not with zero.
    const long presented = headless::FramesPresented();
    testing::internal::CaptureStdout();
    const long frames = FramesUntilFiled();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Built-in mixer\n");
    ASSERT_GT(frames, 1) << "filed after the frame that prepares the output";
    // If filing took 4 frames, the backend must have counted exactly 4 more. A larger number would
    // mean that filing presented a frame itself.
    EXPECT_EQ(headless::FramesPresented(), presented + frames) << "no frame of its own";
    Frames(3);   // filed once
    EXPECT_EQ(Sound_Counter, 24);
    EXPECT_EQ(Sound_List.Count(), 24u);
    // Reset before it is filed: nothing is filed later.
    ResetAllState();
    StartUp();
    // This must drop the catalogue that was handed over, not just empty the registry. The frames
    // and the real pause that follow give a forgotten one every chance to turn up.
    ResetSoundState();
    Frames(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Frames(2);
    EXPECT_EQ(Sound_Counter, 0);
    EXPECT_EQ(Sound_List.Count(), 0u);
}

// ---- Names -------------------------------------------------------------------------------------

TEST(SoundName, FolderAndExtensionGoAndTheRestIsLowerCase) {
    // Both kinds of slash end a folder, and only the last dot starts the extension: a\b/C.d.OGG
    // loses a\b/ and .OGG and leaves c.d. A path with nothing between the two gives an empty name.
    const std::pair<const char*, const char*> cases[] = {
        {"res\\SaucerSND-loop.ogg", "saucersnd-loop"},
        {"res/exp1.ogg", "exp1"},
        {"a\\b/C.d.OGG", "c.d"},
        {"sounds.d\\Ding", "ding"},   // a dot in a folder is no extension
        {"NoFolder.wav", "nofolder"},
        {"Plain", "plain"},
        {".ogg", ""},
        {"res\\", ""},
        {"", ""},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(SoundName(path), name) << path;
}

TEST_F(SoundTest, NamesIgnoreCase) {
    Sound::Play("SaucerSND-loop");
    // Every play gets a new channel handle, so the old one can be kept and asked about after the
    // sound has been started again.
    const plat::Channel first = Record("saucersnd-loop")->channel;
    ASSERT_NE(first, 0u);
    EXPECT_EQ(Sound::IsPlaying("saucersnd-loop"), 1);
    EXPECT_EQ(Sound::IsPlaying("SAUCERSND-LOOP"), 1);

    Sound::Play("saucersnd-loop");   // the same sound: the first voice is cut
    EXPECT_FALSE(plat::ChannelPlaying(first));
    EXPECT_NE(Record("saucersnd-loop")->channel, first);
    EXPECT_EQ(RecordsHoldingAChannel(), 1);

    Sound::Stop("SaucerSnd-Loop");
    EXPECT_EQ(Sound::IsPlaying("SaucerSND-loop"), 0);
}

// ---- One voice per name ------------------------------------------------------------------------

TEST_F(SoundTest, PlayingAgainCutsTheVoiceAndStartsAfreshWhileOtherNamesSoundOn) {
    const double len3 = Seconds("exp3");
    Sound::Play("exp3");
    Sound::Play("exp4");
    EXPECT_EQ(Sound::IsPlaying("exp3"), 1);
    EXPECT_EQ(Sound::IsPlaying("exp4"), 1);
    EXPECT_NE(Record("exp3")->channel, Record("exp4")->channel);

    // Thirty frames for each second of length is half of the sixty it plays for.
    Frames(long(len3 * 30));   // half-way through
    const plat::Channel first = Record("exp3")->channel;
    Sound::Play("exp3");
    const plat::Channel second = Record("exp3")->channel;
    EXPECT_NE(second, first);
    EXPECT_FALSE(plat::ChannelPlaying(first)) << "the earlier voice falls silent at once";
    EXPECT_TRUE(plat::ChannelPlaying(second));
    EXPECT_EQ(Sound::IsPlaying("exp4"), 1) << "another name is not touched";

    // From the beginning: it still sounds when its first start is more than its length ago.
    Frames(FramesWithin(len3));
    // For a sound of 1 s the first start is now 30 + 59 = 89 frames ago, well past its 60 frames,
    // so only a fresh start can still be sounding.
    EXPECT_EQ(Sound::IsPlaying("exp3"), 1);
    // Three frames on from FramesWithin is at least FramesPast: for 60.6 frames, 59 + 3 = 62.
    Frames(3);
    EXPECT_EQ(Sound::IsPlaying("exp3"), 0);
}

TEST_F(SoundTest, OneShotsEndAfterTheirLengthAndKeepTheirSpentChannel) {
    for (const CatalogueEntry& e : kCatalogue) {
        // Loops do not run out, so they have no end to check.
        if (e.loop) continue;
        const double len = Seconds(e.fx);
        // Played by the name derived from the path and checked by the catalogue's own, so the two
        // have to agree.
        Sound::Play(SoundName(e.path));
        Frames(FramesWithin(len));
        EXPECT_EQ(Sound::IsPlaying(e.fx), 1) << e.fx << " ended early";
        Frames(FramesPast(len) - FramesWithin(len));
        EXPECT_EQ(Sound::IsPlaying(e.fx), 0) << e.fx << " did not end";
        // Neither channel nor isplay is cleared when a sound runs out. Code that wants to know
        // whether it still sounds has to ask IsPlaying.
        EXPECT_NE(Record(e.fx)->channel, 0u) << "a finished one-shot keeps its channel";
        EXPECT_EQ(Record(e.fx)->isplay, 1);
    }
}

// ---- Loops, stop, pause ------------------------------------------------------------------------

class LoopStopTest : public SoundTest, public testing::WithParamInterface<const char*> {};

TEST_P(LoopStopTest, LoopSoundsInEveryFrameUntilStopped) {
    // The length is cut to whole frames before it is multiplied: 1.5 s gives 90 frames a round and
    // 450 in all.
    const long frames = long(Seconds("mothersnd-loop") * 60) * 5;   // five times round
    Sound::Play("MotherSND-loop");
    // A one-shot started beside the loop has to end in the meantime, which shows that looping
    // belongs to the sound and not to the whole output.
    Sound::Play("exp1");
    int silent = 0;
    for (long f = 0; f < frames; ++f) {
        plat::Flip();
        // Silent frames are added up and checked once, so a gap at the seam of the loop gives one
        // failure instead of hundreds.
        silent += Sound::IsPlaying("MotherSND-loop") == 0;
        Sound::Stop("SaucerSND-loop");   // never played: nothing happens
    }
    EXPECT_EQ(silent, 0);
    EXPECT_EQ(Sound::IsPlaying("exp1"), 0);

    // Stop sets the record's channel to 0, so the handle is copied first to check that the voice
    // itself fell silent.
    const plat::Channel ch = Record("mothersnd-loop")->channel;
    Sound::Stop(GetParam());
    EXPECT_EQ(Sound::IsPlaying("MotherSND-loop"), 0);
    EXPECT_FALSE(plat::ChannelPlaying(ch));
    const Sound* r = Record("mothersnd-loop");
    EXPECT_EQ(r->channel, 0u);
    EXPECT_EQ(r->isplay, 0);
    EXPECT_EQ(r->count, 0);
    Frames(60);
    EXPECT_EQ(Sound::IsPlaying("MotherSND-loop"), 0);
}

// Stopping by either spelling of the name and by the reserved word all, in either case, must leave
// the record in the same state.
INSTANTIATE_TEST_SUITE_P(ByName, LoopStopTest, testing::Values("MotherSND-loop", "mothersnd-loop", "all", "ALL"));

TEST_F(SoundTest, StopAllSilencesEverySoundAndPlayWorksAfterwards) {
    const char* names[] = {"exp2", "SaucerSND-loop", "MotherSND-loop", "LevelStart"};
    for (const char* n : names) Sound::Play(n);
    Frames(2);
    for (const char* n : names) ASSERT_EQ(Sound::IsPlaying(n), 1) << n;
    // Collected before the stop, which clears the channels in the records.
    std::vector<plat::Channel> chans;
    Sound_List.Walk([&](Sound& s) {
        if (s.channel) chans.push_back(s.channel);
    });
    ASSERT_EQ(chans.size(), 4u);

    EXPECT_EQ(Sound::Stop("all"), 0);
    for (const char* n : names) EXPECT_EQ(Sound::IsPlaying(n), 0) << n;
    for (plat::Channel c : chans) EXPECT_FALSE(plat::ChannelPlaying(c));
    EXPECT_EQ(RecordsHoldingAChannel(), 0);

    // Stopping leaves the sounds loaded, so a name can be played again without another load.
    Sound::Play("exp2");
    EXPECT_EQ(Sound::IsPlaying("exp2"), 1);
}

// The flag 0 pauses and any other value resumes. While paused, isplay is 0 but IsPlaying still
// answers 1, so the two must not be used for each other.
TEST_F(SoundTest, PauseHoldsTheSoundAndResumeGoesOnWhereItWas) {
    const double len = Seconds("dingsnd");
    const long half = long(len * 30);
    Sound::Play("DingSND");
    Frames(half);
    Sound::Pause("DINGSND", 0);
    EXPECT_EQ(Record("dingsnd")->isplay, 0);
    // Three times the full length passes while paused; a voice that kept counting would have
    // ended.
    Frames(FramesPast(len) * 3);
    EXPECT_EQ(Sound::IsPlaying("DingSND"), 1) << "a paused sound has not run out";

    Sound::Pause("DingSND", 7);   // any flag but 0 resumes
    EXPECT_EQ(Record("dingsnd")->isplay, 1);
    // The frames before the pause count towards the length: for 1 s, 30 before and 29 after make
    // 59 of 60. The 4 frames that follow bring it to 63, past the end.
    Frames(FramesWithin(len) - half);
    EXPECT_EQ(Sound::IsPlaying("DingSND"), 1) << "ran on from where it was paused";
    Frames(4);
    EXPECT_EQ(Sound::IsPlaying("DingSND"), 0);
}

TEST_F(SoundTest, PauseAllHoldsEverySoundThatHasAChannel) {
    Sound::Play("exp1");
    Sound::Play("exp2");
    Sound::Pause("all", 0);
    // Longer than both sounds together, so each of them would have run out had it not been held.
    Frames(FramesPast(Seconds("exp1") + Seconds("exp2")));
    EXPECT_EQ(Sound::IsPlaying("exp1"), 1);
    EXPECT_EQ(Sound::IsPlaying("exp2"), 1);
    // Pausing all skips records without a channel, so it cannot mark an unplayed sound as playing
    // or give it a voice.
    EXPECT_EQ(Record("exp3")->channel, 0u) << "a sound never played stays without a channel";
    EXPECT_EQ(Record("exp3")->isplay, 0);

    Sound::Pause("all", 1);
    Frames(FramesPast(Seconds("exp1") + Seconds("exp2")));
    EXPECT_EQ(Sound::IsPlaying("exp1"), 0);
    EXPECT_EQ(Sound::IsPlaying("exp2"), 0);
}

// ---- Volume ------------------------------------------------------------------------------------

TEST_F(SoundTest, VolumeFactorsBelongToTheirNameAndTheWholeRegistry) {
    EXPECT_EQ(Sound::ChannelVolume("ExP1", 0.25f), 0);
    EXPECT_EQ(Record("exp1")->cvolume, 0.25f);
    EXPECT_EQ(Record("exp2")->cvolume, 1.0f);
    EXPECT_EQ(Record("exp1")->channel, 0u) << "setting a volume plays nothing";

    EXPECT_EQ(Sound::GlobalVolume(50.0f), 0);
    // The argument is a percentage. The expected value is the same float product, so the two can
    // be compared exactly without a tolerance.
    EXPECT_EQ(Sound_gvolume, 50.0f * 0.01f);
    Sound::GlobalVolume(33.0f);
    // A new global volume replaces the old one: the result is 0.33, not 33 percent of the earlier
    // half.
    EXPECT_EQ(Sound_gvolume, 33.0f * 0.01f);
    EXPECT_EQ(Record("exp1")->cvolume, 0.25f) << "the global factor leaves the sound's own alone";
    EXPECT_EQ(Sound::AppExit(), 0);
}

// ---- Bad names and failed loads ----------------------------------------------------------------

TEST_F(SoundTest, UnknownNamesAreIgnoredByEveryOperation) {
    // A running loop is the witness: any call below that reached the wrong sound would stop, pause
    // or restart it.
    Sound::Play("SaucerSND-loop");
    const plat::Channel hum = Record("saucersnd-loop")->channel;
    // Names must match whole, apart from case. The start of a name, a trailing blank, a path or an
    // extension does not match, and "al" does not pass for "all".
    for (const std::string name : {"nosuch", "", "exp", "exp1 ", "res\\exp1.ogg", "exp1.ogg", "al"}) {
        EXPECT_EQ(Sound::Play(name), 0) << name;
        EXPECT_EQ(Sound::IsPlaying(name), 0) << name;
        EXPECT_EQ(Sound::Pause(name, 0), 0) << name;
        EXPECT_EQ(Sound::ChannelVolume(name, 0.0f), 0) << name;
        EXPECT_EQ(Sound::Stop(name), 0) << name;
    }
    EXPECT_EQ(RecordsHoldingAChannel(), 1);
    EXPECT_EQ(Record("saucersnd-loop")->channel, hum);
    EXPECT_EQ(Record("saucersnd-loop")->isplay, 1);
    // Each ChannelVolume call above asked for 0, so one that hit a record would show here.
    Sound_List.Walk([](Sound& s) { EXPECT_EQ(s.cvolume, 1.0f) << s.FX; });
    Frames(FramesPast(Seconds("saucersnd-loop")));
    EXPECT_EQ(Sound::IsPlaying("SaucerSND-loop"), 1) << "not paused, not stopped";
    EXPECT_EQ(Sound::IsPlaying("exp1"), 0) << "known, but never played";
    EXPECT_EQ(Sound::Stop("exp1"), 0);
    EXPECT_EQ(Sound::IsPlaying("SaucerSND-loop"), 1);
    EXPECT_EQ(Sound_List.Count(), 24u);
}

// Sound_Counter goes up with each call to Load, while the list grows only on success. Numbers are
// therefore not reused, and ChannelNr can run ahead of the count of records.
TEST_F(SoundTest, FailedLoadCountsButFilesNothing) {
    const std::filesystem::path dir = testing::TempDir();
    const std::string garbage = (dir / "Garbage.ogg").string();
    {
        // The unnamed stream closes at the end of the statement, so the bytes are in the file
        // before Load opens it.
        std::ofstream(garbage, std::ios::binary) << "OggS but not really a stream of any kind";
    }
    const res::Blob ding = res::Find("res\\DingSND.ogg");
    // Makes sure that the 60 bytes written below are a real cut of the sound and lie within the
    // data.
    ASSERT_GT(ding.size, 100u);
    const std::string cut = (dir / "Cut.ogg").string();
    {
        std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(ding.data), 60);
    }
    const std::string empty = (dir / "Empty.ogg").string();
    {
        std::ofstream(empty, std::ios::binary);
    }
    // Besides the damaged files: a missing path, an empty one, a folder, and a known sound written
    // with a forward slash, which is not the path its resource is registered under.
    const std::string paths[] = {"res\\NoSuchSound.ogg", "", dir.string(), garbage, cut, empty, "res/exp1.ogg"};
    int expected_counter = 24;
    for (const std::string& p : paths) {
        EXPECT_EQ(Sound::Load(p, 0, 0), 0) << p;
        EXPECT_EQ(Sound_Counter, ++expected_counter) << p;
        EXPECT_EQ(Sound_List.Count(), 24u) << p;
    }
    for (const char* name : {"NoSuchSound", "Garbage", "Cut", "Empty"}) {
        Sound::Play(name);
        EXPECT_EQ(Sound::IsPlaying(name), 0) << name;
    }
    EXPECT_EQ(RecordsHoldingAChannel(), 0);

    // The next sound that loads carries the counter past the failures.
    ASSERT_EQ(Sound::Load("res\\UfoFire.ogg", 0, 0), 1);
    EXPECT_EQ(Sound_List.Count(), 25u);
    int last_nr = 0;
    // The walk goes in the order of filing, so the last value kept is that of the newest record.
    Sound_List.Walk([&](Sound& s) { last_nr = s.ChannelNr; });
    // 24 from the catalogue, 7 failures and this load make number 32, though it is only the 25th
    // record.
    EXPECT_EQ(last_nr, 24 + int(std::size(paths)) + 1);
    for (const std::string& f : {garbage, cut, empty}) std::remove(f.c_str());
}

// The bytes of a known sound are written under a path that no resource has. The record is named
// after the file, so chime and dingsnd are separate sounds with voices of their own.
TEST_F(SoundTest, LoadsFromAFileWhenNoResourceHasThatPath) {
    const res::Blob ding = res::Find("res\\DingSND.ogg");
    const std::string path = (std::filesystem::path(testing::TempDir()) / "Chime.OGG").string();
    {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(ding.data), std::streamsize(ding.size));
    }
    ASSERT_EQ(Sound::Load(path, 0, 0), 1);
    const Sound* chime = Record("chime");
    ASSERT_NE(chime, nullptr);
    EXPECT_EQ(chime->ChannelNr, 25);
    EXPECT_EQ(chime->Loop, 0);
    EXPECT_DOUBLE_EQ(plat::SoundSeconds(chime->soundFX), Seconds("dingsnd"));
    Sound::Play("Chime");
    EXPECT_EQ(Sound::IsPlaying("CHIME"), 1);
    EXPECT_EQ(Sound::IsPlaying("DingSND"), 0);
    std::remove(path.c_str());
}

// ---- The facade --------------------------------------------------------------------------------

TEST_F(SoundTest, FacadeLoopsWhenAskedOrWhenThePathSaysLoop) {
    struct Case {
        const char* path;
        int mode;
        bool loops;
    };
    // Either the mode or the word loop in the path is enough: exp1 loops with mode 1, and
    // SaucerSND-loop does so even with mode 0.
    const Case cases[] = {
        {"res\\exp1.ogg", 0, false},
        {"res\\exp1.ogg", 1, true},
        {"res\\SaucerSND-loop.ogg", 0, true},
        {"res\\MotherSND-loop.ogg", 1, true},
    };
    TFMODSystem* sys = TFMODSystem::Create();
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(sys->init(100), 0);
    EXPECT_EQ(sys->CreateSoundURL("res\\NoSuch-loop.ogg", 1).sound, nullptr);
    for (const Case& c : cases) {
        TFMODSound snd = sys->CreateSoundURL(c.path, c.mode);
        ASSERT_NE(snd.sound, nullptr) << c.path;
        // Called on each sound, also on the one-shot that must still end below: the choice made by
        // CreateSoundURL stands.
        EXPECT_EQ(snd.setmode(1), 0);
        TFMODChannel ch = sys->Play_Sound(0, snd);
        ASSERT_NE(ch.channel, 0u);
        EXPECT_EQ(ch.sound, nullptr);
        // Two full lengths, so a one-shot has surely ended and a loop is well into another round.
        Frames(FramesPast(plat::SoundSeconds(snd.sound)) * 2);
        EXPECT_EQ(plat::ChannelPlaying(ch.channel), c.loops) << c.path << " mode " << c.mode;
        // stop() sets the channel in ch to 0, so the handle is kept to ask about the voice
        // afterwards.
        const plat::Channel handle = ch.channel;
        ch.stop();
        EXPECT_EQ(ch.channel, 0u);
        EXPECT_FALSE(plat::ChannelPlaying(handle));
    }
    // setPaused: a paused one-shot does not run out.
    TFMODSound once = sys->CreateSoundURL("res\\exp2.ogg", 0);
    TFMODChannel ch = sys->Play_Sound(0, once);
    ch.setPaused(1);
    Frames(FramesPast(plat::SoundSeconds(once.sound)));
    EXPECT_TRUE(plat::ChannelPlaying(ch.channel));
    ch.setPaused(0);
    Frames(FramesPast(plat::SoundSeconds(once.sound)));
    EXPECT_FALSE(plat::ChannelPlaying(ch.channel));
}

// ---- The game's callers and the sound switch ---------------------------------------------------

class SoundSwitchTest : public GameTest, public testing::WithParamInterface<int> {};

TEST_P(SoundSwitchTest, StartingAGamePlaysLevelStartOnlyWithSoundOn) {
    SoundON = GetParam();
    // Starts at -1, a value neither setting expects, so the test fails if the frame hook does not
    // run.
    int level_start = -1, holding = -1;
    OnFrames([&](long f) {
        // The first frame takes the readings and then presses Escape; Y in the third confirms
        // leaving, so MainGame returns and GameOver is 3.
        if (f == 1) {
            level_start = Sound::IsPlaying("LevelStart");
            holding = RecordsHoldingAChannel();
            headless::HitKey(key::Escape);
        }
        if (f == 3) headless::HitKey(key::Y);
    });
    Cleartypes(1);
    ResetGame(0);
    MainGame();
    EXPECT_EQ(GameOver, 3);
    EXPECT_EQ(level_start, GetParam());
    // The parameter is also the expected count: with sound on LevelStart alone holds a channel,
    // with sound off nothing does.
    EXPECT_EQ(holding, GetParam());
}

TEST_P(SoundSwitchTest, GameCallersPlayOnlyWithSoundOn) {
    struct Case {
        const char* what;
        std::function<void()> act;
        std::vector<const char*> any_of;   // the call plays one of these
    };
    // Each action first sets what its sound depends on, such as a score of 50000 beyond the bonus
    // mark of 40000, or no delay left before the next shot.
    const Case cases[] = {
        {"bonus ship", [] { Score = 50000, NextBonusAt = 40000, GUI(); }, {"BonusShip"}},
        {"a shot", [] { PlayerFireDelay = 0, AddPlayerBullet(0); }, {"player_shoot"}},
        {"thrust", [] { headless::PressKey(thrustkey), plat::Flip(), Controls(), headless::ReleaseKey(thrustkey); },
         {"player_thrust"}},
        {"asteroid destroyed", [] { AstroidDestroyedSound(); }, {"exp1", "exp2", "exp3", "exp4", "exp5", "exp6"}},
    };
    SoundON = GetParam();
    for (const Case& c : cases) {
        // A finished one-shot keeps its channel, so without this the sound of the case before
        // would still be counted below.
        Sound::Stop("all");
        Dead = 0, Lives = 3;
        c.act();
        int playing = 0;
        // An asteroid may play any one of its six sounds, so the answers are added up: the sum
        // must be 1 with sound on and 0 with it off.
        for (const char* n : c.any_of) playing += Sound::IsPlaying(n);
        EXPECT_EQ(playing, GetParam()) << c.what;
        EXPECT_EQ(RecordsHoldingAChannel(), GetParam()) << c.what << ": nothing else sounds";
    }
}

INSTANTIATE_TEST_SUITE_P(Switch, SoundSwitchTest, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& i) { return i.param ? "On" : "Off"; });
