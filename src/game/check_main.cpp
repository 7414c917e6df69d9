// zerov-vexon-check: the replay checker alone. Plays a recorded game back with the game's own
// logic and the headless backend (no window, no sound card, no SDL) and says whether it ends
// as recorded; the score server runs it on every uploaded replay.
#include <cstdio>
#include <cstring>
#include <string>

#include "replay/replay.h"
#ifdef ZV_CHECKER_VIDEO
#include "video/video.h"
#endif

#ifndef ZV_VERSION
// Used when the build defines no version; only --version prints it.
#define ZV_VERSION "unknown"
#endif

namespace {

constexpr const char* kProgram = "zerov-vexon-check";

// Each %s in the text needs its own kProgram at the end: two in a plain build, three with video,
// so the #ifdef around the extra usage line and the one around the extra argument belong together.
void PrintHelp() {
    std::printf(
        "Usage: %s --replay FILE [--check]\n"
        "       %s FILE\n"
#ifdef ZV_CHECKER_VIDEO
        "       %s --replay FILE --video OUT.webm [--video-size WxH] [--poster OUT.png]\n"
#endif
        "\n"
        "Checks a recorded game of Zerov Vexon: plays it back without a window, as fast as\n"
        "it goes, and prints one line:\n"
        "  ok SCORE WAVE FRAMES     it ended as recorded (status 0)\n"
        "  diverged at frame N      this build plays it otherwise (status 1)\n"
        "  unverifiable: ...        another build of the game logic recorded it, and this\n"
        "                           one plays it otherwise (status 3)\n"
        "A file that is not a whole replay is named on standard error (status 2).\n"
#ifdef ZV_CHECKER_VIDEO
        "With --video it also makes a video of the game (VP9 and Opus in WebM, 60 frames a\n"
        "second, 1024x768 unless --video-size says otherwise; --poster adds its middle frame\n"
        "as a PNG), kept only when the replay checks; status 4 when it cannot be written.\n"
#endif
        "\n"
        "  -h, --help     show this help and exit\n"
        "  -V, --version  show the version and exit\n",
        kProgram, kProgram
#ifdef ZV_CHECKER_VIDEO
        , kProgram
#endif
    );
}

// Writes to standard error, keeping standard output for results, and returns the status of an
// unreadable replay so that main() can end with "return Usage()".
int Usage() {
    std::fprintf(stderr, "%s: give a replay file (--replay FILE)\nTry '%s --help' for more information.\n", kProgram,
                 kProgram);
    return kReplayUnreadable;
}

}  // namespace

// Arguments are taken from left to right and the first that settles the matter ends the program:
// --help wins over a mistake after it, but not over one before it.
int main(int argc, char** argv) {
    std::string file;
    bool replay_flag = false;
#ifdef ZV_CHECKER_VIDEO
    VideoOptions video;
    std::string video_out;
#endif
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            PrintHelp();
            // Output may sit in the buffer until here, so a failed write, as on a full disk, shows
            // in the flush and gives status 1.
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (std::strcmp(a, "--version") == 0 || std::strcmp(a, "-V") == 0) {
            std::printf("%s %s (game logic %016llx)\n", kProgram, ZV_VERSION,
                        static_cast<unsigned long long>(kLogicBuildId));
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (std::strcmp(a, "--check") == 0) continue;   // checking is all this program does
#ifdef ZV_CHECKER_VIDEO
        // --video OUT, --video-size WxH, --poster OUT.png: each once, each with its value.
        if (std::strcmp(a, "--video") == 0 || std::strcmp(a, "--video-size") == 0 || std::strcmp(a, "--poster") == 0) {
            // An empty value is refused because an empty string later means "not given"; one
            // starting with '-' is taken for a forgotten value, as in "--video --poster x.png".
            if (i + 1 >= argc || argv[i + 1][0] == '\0' || argv[i + 1][0] == '-') return Usage();
            const std::string value = argv[++i];
            // "--video" is seven characters long, so only there is a[7] the terminator; "--poster"
            // has 'r' and "--video-size" has '-' in that place.
            if (a[7] == '\0') {
                if (!video_out.empty()) return Usage();
                video_out = value;
            } else if (a[2] == 'p') {
                if (!video.poster.empty()) return Usage();
                video.poster = value;
            } else if (!ParseVideoSize(value, video.width, video.height)) {
                std::fprintf(stderr, "%s: --video-size takes WIDTHxHEIGHT, even, from 64x48 to 3840x2160\n", kProgram);
                return Usage();
            }
            continue;
        }
#endif
        if (std::strcmp(a, "--replay") == 0) {
            if (replay_flag || i + 1 >= argc) return Usage();
            replay_flag = true;
            // The name skips the '-' test below: "--replay -a" names a file, while "-a" alone is
            // an unknown option.
            a = argv[++i];
        } else if (a[0] == '-') {
            std::fprintf(stderr, "%s: unknown option '%s'\n", kProgram, a);
            return Usage();
        }
        // Both ways of naming the file meet here, so a second name is refused however the two are
        // given.
        if (!file.empty() || a[0] == '\0') return Usage();
        file = a;
    }
    if (file.empty()) return Usage();
#ifdef ZV_CHECKER_VIDEO
    if (!video_out.empty()) return RunVideoCommand(file, video_out, video);
    // Video settings without --video are an error. The numbers must equal the starting size in
    // VideoOptions, or every plain check would end in Usage().
    if (!video.poster.empty() || video.width != 1024 || video.height != 768) return Usage();
#endif
    return RunReplayCommand(file, true);
}
