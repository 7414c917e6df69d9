// Replays: every game is recorded from its first frame to its end (the state it started from,
// the input of every frame, a digest of the field every 60 frames) and can be played back,
// checked headless or watched in the window. The file layout is in docs/replay-format.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

// ---- What a replay holds ----
enum class GameEnd : uint8_t {
    Lost = 1,   // the last ship was lost (GameOver 1)
    Left = 3,   // left through the exit question (GameOver 3)
    Quit = 4,   // a quit request (close button, Control (Left) + Q)
};

// One change of the keyboard, gathered when frame `frame` was presented: what the game reads
// from then on until the next frame goes out. Frame 0 is never used (the start state holds
// the keyboard the game began with).
struct InputEvent {
    uint32_t frame;
    uint8_t code;    // key code; 0 for the close request
    uint8_t flags;   // kEventHeld, kEventHit, kEventClose
};
constexpr uint8_t kEventHeld = 1;    // the key is held afterwards
constexpr uint8_t kEventHit = 2;     // the key went down (one hit waits to be asked for)
constexpr uint8_t kEventClose = 4;   // the close request was made (code 0)

// A floating powerup caption in the field when the game began (captions outlive games).
struct StartCaption {
    float x, y;
    int32_t count, count2, mode;
    float temp2i;
    std::string text;
};

struct Replay {
    uint16_t version = 1;
    std::string game_version;          // the program's version
    uint64_t logic_id = 0;             // the build of the game logic that recorded it
    std::string player;
    int64_t date = 0;                  // seconds since 1970-01-01 UTC
    // The start: the random generator, the shared values a game does not set itself, the
    // keyboard, the captions.
    uint64_t rng = 0;
    std::vector<uint32_t> start_values;   // one 32-bit word per start field, in table order
    plat::KeyboardState start_keys;
    std::vector<StartCaption> captions;
    // The end as recorded.
    int32_t score = 0, wave = 0;
    uint32_t frames = 0;
    GameEnd end = GameEnd::Lost;
    std::vector<InputEvent> events;       // frame order, codes rising within a frame
    std::vector<uint64_t> checkpoints;    // the digest after frames 60, 120, ...
};

constexpr uint16_t kReplayVersion = 1;
constexpr uint32_t kCheckpointEvery = 60;
constexpr uint32_t kMostReplayFrames = 4u * 60u * 60u * 60u;   // four hours
constexpr size_t kMostReplayBytes = size_t(8) << 20;
constexpr size_t kMostCaptions = 64, kMostCaptionText = 64, kMostNameBytes = 64, kMostVersionBytes = 32;

extern const uint64_t kLogicBuildId;   // this build's game logic
extern const char* const kGameVersion;

// ---- The file ----
std::vector<uint8_t> EncodeReplay(const Replay& r);
// Empty when `data` is a whole, valid replay (then in `out`); otherwise a one-line reason.
// Every length and count is checked against what is left of the data before it is used.
std::string DecodeReplay(const uint8_t* data, size_t size, Replay& out);
std::string ReadReplayFile(const std::string& path, Replay& out);
// Writes beside `path` and renames over it; false (and `error`) on failure.
bool WriteReplayFile(const std::string& path, const Replay& r, std::string& error);

// ---- The start state ----
// The fields, in file order, and whether a set of values could start a game: empty, or why
// not (a value out of its field's range). No game state is needed for these.
size_t StartFieldCount();
const char* StartFieldName(size_t i);
bool StartFieldIsReal(size_t i);
std::string CheckStartValues(const std::vector<uint32_t>& values);
// The live values, and putting them back.
std::vector<uint32_t> CaptureStartValues();
void ApplyStartValues(const std::vector<uint32_t>& values);
// Every field has its place in the game's state, of its own type.
bool StartPlacesMatchTheirFields();

// 64-bit digest of the field: score, wave, lives, the ship, and the asteroids, shots, craft,
// enemy shots, powerups and captions.
uint64_t GameStateDigest();

// ---- Recording ----
// MainGame calls these as a game starts and ends; the game is written to the replay folder
// when it ends. Nothing happens while a recorded game is being played back.
void BeginGameRecording();
void EndGameRecording(GameEnd how);
// A quit request is about to end the program: a game being recorded ends here; a game being
// played back stops instead (this throws ReplayStop), so nothing is saved.
void QuitDuringGame();
bool RecordingGame();
// The game recorded last (kept after it was written), and the file it went to ("" if none).
const Replay& LastRecordedGame();
extern std::string LastReplayPath;
// $XDG_DATA_HOME/zerov-vexon/replays, or ~/.local/share/zerov-vexon/replays.
std::string ReplayFolder();
// The folder keeps the 25 best and the 25 most recent games, and the files named in `spare`
// (games whose score still waits to be posted); other replay files go.
constexpr int kKeepBest = 25, kKeepRecent = 25;
void PruneReplayFolder(const std::string& folder, const std::vector<std::string>& spare = {});
// The file name of a game: date, time, player and score.
std::string ReplayFileName(int64_t date, const std::string& player, int32_t score);

// ---- Playing back ----
struct ReplayStop {};   // thrown through the game to end a playback early

struct PlaybackResult {
    bool ended_as_recorded = false;   // same end, frame count, score and wave, every checkpoint
    uint32_t diverged_at = 0;         // first frame whose checkpoint (or the end) differs, 0 if none
    bool left_by_viewer = false;      // Escape or the window's close button while watching
    int32_t score = 0, wave = 0;
    uint32_t frames = 0;
    GameEnd end = GameEnd::Lost;
};
// Plays the game back on the active backend, as fast as it goes, stopping at the first
// difference. The program must be started (StartUp). The viewer's settings stay as they were.
PlaybackResult CheckReplay(const Replay& r);
// Plays it back in the window at 60 frames per second with the game's drawing and sounds:
// Space pauses, Right or F runs four times faster while held, Escape leaves. At the end the
// final score is shown until a key is pressed.
PlaybackResult WatchReplay(const Replay& r);
bool WatchingReplay();
// The overlay drawn over each frame shown while watching (never while checking): "REPLAY",
// "PAUSED" when paused, "4x" when running fast, the time played and a thin bar of `frame`
// played out of `frames`, along the bottom of the field. It changes no game state.
void DrawReplayOverlay(uint32_t frame, uint32_t frames, bool paused, bool fast);
float ReplayBarLength(uint32_t frame, uint32_t frames);   // pixels of the bar filled
constexpr uint32_t kReplayBarColor = 0xFF60E0FF;           // the part played
constexpr uint32_t kReplayTrackColor = 0xFF607890;         // the whole, under it
// The command line's --replay FILE [--check]: the exit status, one of these. `use_window`
// installs the backend a replay is watched in (nullptr: this program only checks).
constexpr int kReplayOk = 0;           // "ok SCORE WAVE FRAMES": it ended as recorded
constexpr int kReplayDiverged = 1;     // "diverged at frame N": this build plays it otherwise
constexpr int kReplayUnreadable = 2;   // not a replay, damaged, or it could not be played
constexpr int kReplayOtherBuild = 3;   // "unverifiable: ...": recorded by another logic build,
                                       // and here it went otherwise
int RunReplayCommand(const std::string& path, bool check, void (*use_window)() = nullptr);
// The check's one line on standard output for a playback of `r`, and its exit status.
int ReportCheck(const Replay& r, const PlaybackResult& res);

// Program-start state of this subsystem (no recording, no playback).
void ResetReplayState();
