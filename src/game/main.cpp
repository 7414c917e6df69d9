// Zerov Vexon: the program entry. Besides --help and --version, which answer without
// opening a window, and --replay, which plays a recorded game back, the game takes no arguments.
#include <cstdio>
#include <cstring>
#include <optional>

#include "game/game.h"
#include "platform/platform.h"
#include "replay/replay.h"

#ifndef ZV_VERSION
#define ZV_VERSION "unknown"
#endif

namespace {

constexpr const char* kProgram = "zerov-vexon";

void PrintHelp() {
    std::printf(
        "Usage: %s [--help] [--version]\n"
        "       %s --replay FILE [--check]\n"
        "\n"
        "Zerov Vexon, an arcade shooter in glowing vector lines: steer a ship through\n"
        "drifting asteroids, fight saucers and motherships, pick up powerups.\n"
        "\n"
        "Options:\n"
        "  -h, --help     show this help and exit\n"
        "  -V, --version  show the version and exit\n"
        "  --replay FILE  watch a recorded game in the window: Space pauses, Right or F\n"
        "                 runs four times faster while held, Escape leaves\n"
        "  --replay FILE --check\n"
        "                 play the recorded game again without a window, as fast as it\n"
        "                 goes; prints \"ok SCORE WAVE FRAMES\" (status 0) when it ends as\n"
        "                 recorded, the first frame that differs (status 1), why the\n"
        "                 file cannot be read (status 2), or \"unverifiable: ...\" (status 3)\n"
        "                 when another build of the game recorded it and this one plays\n"
        "                 it otherwise\n"
        "\n"
        "Keys (the control keys can be changed in the settings):\n"
        "  Cursor Left/Right  turn            Alt (Left)      thrust\n"
        "  Control (Left)     fire            Space           shield\n"
        "  Escape             leave / back    Return          confirm\n"
        "  Tab                in play: window or full screen; on the menu: settings\n"
        "  Control (Left) + Q quit at once (the settings are saved first)\n"
        "Gamepads work too: stick or D-pad turn and move through menus, A fires and\n"
        "confirms, B or the right trigger thrusts, X or the left trigger raises the\n"
        "shield, Start is Escape and Back is Tab.\n"
        "\n"
        "Settings and the local high scores are kept in\n"
        "$HOME/Documents/VavuzEroraSettings.dat. Every game is recorded in\n"
        "$XDG_DATA_HOME/zerov-vexon/replays (~/.local/share/zerov-vexon/replays).\n"
        "See zerov-vexon(6) for more.\n",
        kProgram, kProgram);
}

// Nothing: run the game. Otherwise the arguments were answered here, with this exit status.
std::optional<int> HandleArguments(int argc, char** argv) {
    if (argc <= 1) return std::nullopt;
    const char* arg = argv[1];
    if (argc == 2 && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)) {
        PrintHelp();
        return 0;
    }
    if (argc == 2 && (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-V") == 0)) {
        std::printf("%s %s\n", kProgram, ZV_VERSION);
        return 0;
    }
    // Name the first thing not understood.
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool known = std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0 ||
                           std::strcmp(a, "--version") == 0 || std::strcmp(a, "-V") == 0;
        if (known) continue;
        if (a[0] == '-')
            std::fprintf(stderr, "%s: unknown option '%s'\n", kProgram, a);
        else
            std::fprintf(stderr, "%s: unexpected argument '%s' (the game takes no arguments)\n", kProgram, a);
        std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
        return 2;
    }
    std::fprintf(stderr, "%s: give one option at a time\nTry '%s --help' for more information.\n", kProgram,
                 kProgram);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // A recorded game: watched in the window, or checked without one.
    if (argc >= 2 && std::strcmp(argv[1], "--replay") == 0) {
        const bool check = argc == 4 && std::strcmp(argv[3], "--check") == 0;
        if (argc < 3 || argc > 4 || (argc == 4 && !check) || argv[2][0] == '\0') {
            std::fprintf(stderr, "%s: --replay takes a file, and --check after it\n", kProgram);
            std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
            return 2;
        }
        return RunReplayCommand(argv[2], check, plat::UseSdlBackend);
    }
    if (const auto answered = HandleArguments(argc, argv)) {
        // A help text that could not be written (a closed pipe, a full disk) is a failure.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) return 1;
        return *answered;
    }
    plat::UseSdlBackend();
    FollowBoundKeysOnPads();
    const int status = RunProgram();
    plat::Shutdown();
    return status;
}
