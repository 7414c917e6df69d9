// zerov-vexon-check: the replay checker alone. Plays a recorded game back with the game's own
// logic and the headless backend (no window, no sound card, no SDL) and says whether it ends
// as recorded; the score server runs it on every uploaded replay.
#include <cstdio>
#include <cstring>
#include <string>

#include "replay/replay.h"

#ifndef ZV_VERSION
#define ZV_VERSION "unknown"
#endif

namespace {

constexpr const char* kProgram = "zerov-vexon-check";

void PrintHelp() {
    std::printf(
        "Usage: %s --replay FILE [--check]\n"
        "       %s FILE\n"
        "\n"
        "Checks a recorded game of Zerov Vexon: plays it back without a window, as fast as\n"
        "it goes, and prints one line:\n"
        "  ok SCORE WAVE FRAMES     it ended as recorded (status 0)\n"
        "  diverged at frame N      this build plays it otherwise (status 1)\n"
        "  unverifiable: ...        another build of the game logic recorded it, and this\n"
        "                           one plays it otherwise (status 3)\n"
        "A file that is not a whole replay is named on standard error (status 2).\n"
        "\n"
        "  -h, --help     show this help and exit\n"
        "  -V, --version  show the version and exit\n",
        kProgram, kProgram);
}

int Usage() {
    std::fprintf(stderr, "%s: give a replay file (--replay FILE)\nTry '%s --help' for more information.\n", kProgram,
                 kProgram);
    return kReplayUnreadable;
}

}  // namespace

int main(int argc, char** argv) {
    std::string file;
    bool replay_flag = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            PrintHelp();
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (std::strcmp(a, "--version") == 0 || std::strcmp(a, "-V") == 0) {
            std::printf("%s %s (game logic %016llx)\n", kProgram, ZV_VERSION,
                        static_cast<unsigned long long>(kLogicBuildId));
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (std::strcmp(a, "--check") == 0) continue;   // checking is all this program does
        if (std::strcmp(a, "--replay") == 0) {
            if (replay_flag || i + 1 >= argc) return Usage();
            replay_flag = true;
            a = argv[++i];
        } else if (a[0] == '-') {
            std::fprintf(stderr, "%s: unknown option '%s'\n", kProgram, a);
            return Usage();
        }
        if (!file.empty() || a[0] == '\0') return Usage();
        file = a;
    }
    if (file.empty()) return Usage();
    return RunReplayCommand(file, true);
}
