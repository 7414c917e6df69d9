// The thin layer between the game and the machine: window, 2D drawing, keyboard,
// audio, files, sockets and clock. One interface, two backends (SDL/OpenGL and headless).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace plat {

// ---- Backend selection ----------------------------------------------------
// Exactly one backend is active. The game picks SDL in main(); tests pick headless.
void UseSdlBackend();
void UseHeadlessBackend();
bool IsHeadless();
// Closes the window, stops audio and forgets every image texture; the backend stays selected.
void Shutdown();

// ---- Ending the program ----------------------------------------------------
// Thrown instead of exiting when the headless backend is active.
struct ProgramEnd {
    int status;
};
// SDL backend: closes everything and exits the process. Headless: throws ProgramEnd.
[[noreturn]] void EndProgram(int status);

// ---- Window ------------------------------------------------------------------
void SetTitle(const std::string& title);    // applies to every window opened later (and the open one)
const std::string& Title();
// Opens a 1024x768 (w x h) window, or a full-screen mode of that size; replaces any open
// window. Textures of loaded images are made again for the new window. False when no
// window can be opened at all.
bool OpenWindow(int w, int h, bool fullscreen);
bool WindowOpen();
bool IsFullScreen();
// Counts every change of texture binding made behind the glow renderer's back (a new
// window, an image drawn by the 2D layer). The glow renderer compares it to know whether
// the texture it bound last is still bound.
uint32_t BindEpoch();

// ---- 2D drawing layer ----------------------------------------------------------
void Cls();                                  // clear to black
void Flip();                                 // present the frame, capped at 60 Hz; gathers input
// Work for the game's thread right after each frame is presented and its input gathered, for
// what need not hold the picture up (nullptr: none). Choosing a backend clears it.
void SetAfterPresent(void (*after)());
void SetColor(int r, int g, int b);          // drawing colour for images and text (0..255)
void SetAlpha(float a);                      // 0..1
void SetScale(float sx, float sy);           // image scale
void SetAlphaBlend();                        // source alpha, one minus source alpha
void GetColor(int& r, int& g, int& b);
float GetAlpha();
void GetScale(float& sx, float& sy);

struct Image;                                // decoded picture with its mask and handle
// Decodes a PNG held in memory; filtered, pure black (0,0,0) masked out. nullptr on failure.
Image* LoadImage(const void* png, size_t size);
void FreeImage(Image* img);
void MidHandleImage(Image* img);             // handle moves to the image's centre
int ImageWidth(const Image* img);
int ImageHeight(const Image* img);
// Draws frame `frame` of `img` with its handle at (x, y), in the current colour, alpha and scale.
void DrawImage(Image* img, float x, float y, int frame);
// Text in the built-in fixed-width bitmap font (ASCII 32..126, 8 pixels wide, fits 16-pixel
// rows); (x, y) is the top left of the first character.
void DrawText(const std::string& text, float x, float y);
constexpr int kTextCellWidth = 8;
constexpr int kTextCellHeight = 16;

// Where an image stands for the pixel-exact overlap test.
struct Placement {
    float x = 0, y = 0;         // position of the handle
    int frame = 0;
    float rotation = 0;         // degrees, clockwise on screen
    float scale_x = 1, scale_y = 1;
};
// True when a non-transparent pixel of `a`, placed about its handle, covers a
// non-transparent pixel of `b`. Pure CPU work on the decoded masks.
bool ImagesCollide(const Image* a, const Placement& pa, const Image* b, const Placement& pb);

struct Pixmap;                               // a decoded picture whose pixels can be read
Pixmap* LoadPixmap(const void* png, size_t size);   // nullptr on failure
void FreePixmap(Pixmap* pm);
int PixmapWidth(const Pixmap* pm);
int PixmapHeight(const Pixmap* pm);
// Colour word 0xAARRGGBB of pixel (x, y); alpha is 0xFF for pictures without alpha.
// Outside the picture: 0.
uint32_t ReadPixel(const Pixmap* pm, int x, int y);

// ---- Keyboard -------------------------------------------------------------------
// Codes are the game's virtual-key numbers (keys.h). A code outside 0..255 is never
// held and never hit. A key that went down in the input gathered last counts as held until
// input is gathered again (presenting a frame, PollInput), even when it was let go at once:
// a tap between two frames is seen by KeyDown for one frame, and a chord tapped between two
// frames is seen whole.
bool KeyDown(int code);
bool KeyHit(int code);                       // hit since the last ask; asking uses the hit up
void FlushKeys();                            // forget every pending hit (and mouse click)
bool AppTerminate();                         // the window's close button (or the system) asked us to close
void PollInput();                            // gather pending input without presenting

// ---- Frame taps (recording and watching games) -----------------------------------------------
// The keyboard as the game sees it: keys held, keys hit and not yet asked for, the close request.
struct KeyboardState {
    bool held[256] = {};                     // down right now
    bool pressed[256] = {};                  // went down in the input gathered last (see KeyDown)
    bool hit[256] = {};                      // a hit counts once however often the key went down
    bool close_requested = false;
    bool Down(int code) const { return held[code] || pressed[code]; }   // what KeyDown answers
};
KeyboardState ReadKeyboard();
// Replaces what the game sees; a key hit here is one pending hit.
void WriteKeyboard(const KeyboardState& keys);
// A tap takes over presenting: while one is set, Flip() calls tap->Frame() instead, which
// presents with PresentFrame() (or only gathers input with GatherInput()) and may change
// what the keyboard holds afterwards. Input is then gathered only there, never between two
// frames, so what the game reads in a frame is settled when the frame before it goes out.
class FrameTap {
public:
    virtual ~FrameTap() = default;
    virtual void Frame() = 0;
};
void SetFrameTap(FrameTap* tap);             // nullptr: plain presenting again
FrameTap* CurrentFrameTap();
void PresentFrame();                         // present the frame, capped at 60 Hz, and gather input
void GatherInput();                          // gather pending input without presenting

// ---- Gamepads -----------------------------------------------------------------------------
// Game controllers press the same key codes as the keyboard: the stick and the D-pad the left
// and right keys (and Cursor Up/Down), A the fire key, B and the right trigger the thrust key,
// X and the left trigger the shield key, Start Escape, Back Tab. Which codes the turn, thrust,
// fire and shield inputs press is asked of `source` at every press, so that the pads follow
// the keys the player has bound; without a source the default keys apply.
struct PadKeys {
    int left = 37, right = 39, thrust = 164, fire = 162, shield = 32;
};
void SetPadKeySource(PadKeys (*source)());
PadKeys CurrentPadKeys();                    // from the source, or the defaults
int GamepadCount();                          // controllers open right now
// Controllers are looked for from here on (those already plugged in are found at the next
// input); until then only the keyboard is read. Start-up asks once the first screen shows, so
// that their start does not hold the first picture up. Harmless again, or without controllers.
void StartControllers();

// ---- Audio -------------------------------------------------------------------------
struct Sound;                                // decoded sample data
using Channel = uint64_t;                    // 0 = no channel
Sound* LoadSound(const void* ogg, size_t size, bool loop);   // Ogg Vorbis in memory; nullptr on failure
Sound* LoadSoundFile(const std::string& path, bool loop);
// Starts decoding these Ogg Vorbis blobs on a worker thread, so that it overlaps other
// start-up work; LoadSound of one of them later takes its samples from there (waiting for the
// worker if it has not finished) instead of decoding it again. The blobs must stay valid
// until they are loaded or ForgetPredecoded is called.
void PredecodeSounds(const std::vector<std::pair<const void*, size_t>>& blobs);
// Once the audio output is open: makes the sounds being decoded ready for it as well, on a
// worker of its own after the decoding, which LoadSound then takes up.
void PrepareSoundsAhead();
// True when loading the sounds handed to PredecodeSounds no longer waits for a worker (their
// workers are done, or there are none); never waits itself.
bool PredecodedReady();
// Waits for the workers and drops whatever they made that was not loaded; the memory freed
// meanwhile goes back to the system.
void ForgetPredecoded();
void FreeSound(Sound* s);
double SoundSeconds(const Sound* s);
Channel AllocChannel();
void PlayOnChannel(Channel ch, Sound* s);    // starts s from its beginning on ch
void StopChannel(Channel ch);
void PauseChannel(Channel ch, bool paused);
void SetChannelVolume(Channel ch, float volume);
bool ChannelPlaying(Channel ch);             // sounding (a paused channel counts as playing)
std::vector<std::string> AudioOutputs();     // names of the available outputs
bool AudioSilent();                          // true when sounds go to the silent null output
// Someone listening in on what the channels are told (a video's sound track): told after the
// audio device, it changes nothing the game hears back. nullptr: nobody.
class SoundTap {
public:
    virtual ~SoundTap() = default;
    virtual void Played(Channel ch, const Sound* s) = 0;
    virtual void Stopped(Channel ch) = 0;
    virtual void Paused(Channel ch, bool paused) = 0;
    virtual void Volume(Channel ch, float volume) = 0;   // 0..1, as the device got it
};
void SetSoundTap(SoundTap* tap);

// ---- Files ---------------------------------------------------------------------------
std::string FixPath(const std::string& path);   // backslashes become "/"
class File {
public:
    static std::unique_ptr<File> OpenRead(const std::string& path);
    static std::unique_ptr<File> OpenWrite(const std::string& path);   // create or truncate
    // A new file with a name of its own beside `path`, to be written and then renamed over
    // it: it takes the permission bits of `path`, or the usual default when there is none.
    // Its name goes to `temp`. nullptr when it cannot be made.
    static std::unique_ptr<File> OpenReplacement(const std::string& path, std::string& temp);
    ~File();
    bool ReadInt(int32_t& out);              // 32-bit little-endian; false at the end of the file
    void WriteInt(int32_t v);
    // Bytes up to LF (consumed); CR dropped; a byte 0 or the end also ends the line.
    // At most `max` characters are kept; the rest of a longer line is read and dropped.
    std::string ReadLine(size_t max = SIZE_MAX);
    void WriteLine(const std::string& s);    // low 8 bits of each character, then CR LF
    void WriteBytes(const void* data, size_t n);
    bool Eof();
    bool Ok() const;                         // no write error so far
    // Writing: pushes everything to the disk and closes; true when every byte got there.
    // The file is closed afterwards either way.
    bool Finish();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
private:
    explicit File(void* handle);
    void Close();
    void* handle_;
    bool ok_ = true;
};

// Replaces `to` by `from` in one step (both in the same folder); false on failure.
bool RenameFile(const std::string& from, const std::string& to);
void RemoveFile(const std::string& path);
// The file `path` finally names: symbolic links are followed (a relative one from the link's
// folder), whether or not their last target exists. `path` itself when it is no link; empty
// when the links go round in a loop or cannot be read.
std::string FinalTarget(const std::string& path);
// Creates one folder (its parent must exist); true when it exists afterwards.
bool MakeFolder(const std::string& path);

// ---- TCP -------------------------------------------------------------------------------
// First IPv4 address of a host name in host byte order; 0 when there is none.
uint32_t ResolveHost(const std::string& host, int timeout_ms = 5000);
class TcpStream {
public:
    // nullptr when the connection fails or takes longer than timeout_ms.
    static std::unique_ptr<TcpStream> Connect(uint32_t ipv4, int port, int timeout_ms = 5000);
    ~TcpStream();
    bool WriteLine(const std::string& s);    // low 8 bits of each character, then CR LF
    bool WriteBytes(const void* data, size_t n);
    // A line as File::ReadLine reads one. Waits at most the stream's time-out for data.
    std::string ReadLine();
    // Peer closed (or failed, or timed out) and nothing is left. With nothing buffered it
    // waits, within the time-out and the deadline, for data or the close.
    bool Eof();
    void SetTimeout(int ms);                 // longest silence a read or write waits out
    // Every read and write after `ms` from now fails as a time-out does, however steadily
    // the peer trickles data; a negative value lifts the limit.
    void SetDeadline(int ms);
    // Longest line ReadLine keeps (at least 1); the rest of a longer line is read and dropped.
    void SetMaxLine(size_t n);
    // At most `n` more bytes are read from here on; after them the stream reads as ended at
    // once, without waiting for the peer to close (an answer of known length on a connection
    // the server keeps open). Anything the peer sends beyond them is never read.
    void SetReadLimit(size_t n);
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;
private:
    explicit TcpStream(int fd);
    bool Fill();
    int fd_;
    int timeout_ms_ = 5000;
    int64_t deadline_ns_ = -1;               // steady-clock time, -1 for none
    size_t max_line_ = size_t(1) << 20;
    static constexpr size_t kUnlimited = ~size_t(0);
    size_t left_ = kUnlimited;               // bytes still to be read, see SetReadLimit
    bool closed_ = false;
    std::string buf_;
    size_t pos_ = 0;
};

// ---- Large tables ------------------------------------------------------------------------------
// Memory for big start-up tables, zeroed and populated in one go so that filling them costs no
// page fault per page; it takes the table's own pages and no more.
void* AllocTable(size_t bytes);
void FreeTable(void* p, size_t bytes);

// ---- Work aside ------------------------------------------------------------------------
// Runs `work` on a thread of its own, so that a screen can go on presenting frames while it
// waits on the outside world. `work` must own (or share) everything it touches and write no
// game state. A job dropped before it is done is left to finish alone. When no thread can be
// had, `work` runs at once on the caller.
class BackgroundJob {
public:
    explicit BackgroundJob(std::function<void()> work);
    ~BackgroundJob();
    bool Done() const;
    // Waits at most `ms` for the work to return; true when it has.
    bool WaitDone(int ms);
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;
private:
    struct State;
    std::shared_ptr<State> state_;
};

// ---- Clock and environment ----------------------------------------------------------
uint32_t Millisecs();                        // since start (headless: the virtual clock)
// A seed that differs from run to run (wall clock in nanoseconds mixed with the process);
// headless: derived from the virtual clock, so tests stay repeatable.
uint32_t ClockSeed();
void Delay(int ms);
std::string CurrentDate();                   // local date as text, "15 Dec 2026"
std::string GetEnv(const std::string& name); // empty when unset
void Print(const std::string& line);         // one line on standard output

}  // namespace plat
