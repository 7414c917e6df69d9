// Zerov Vexon: the program entry. Besides --help and --version, which answer without
// opening a window, --replay (with --check), which plays a recorded game back, --renderer,
// which chooses how the window is drawn, and --verbose, in any order, the game takes no arguments.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "game/game.h"
#include "platform/platform.h"
#include "platform/sdl/renderer.h"
#include "replay/replay.h"
#include "video/video.h"

#ifndef ZV_VERSION
// Stands in when the build defines no ZV_VERSION. A definition from the build has to be a string
// literal, since --version prints it through %s.
#define ZV_VERSION "unknown"
#endif

namespace {

constexpr const char* kProgram = "zerov-vexon";

// The text is a single printf format whose three %s take kProgram three times, so another usage
// line naming the program needs another argument, and a literal percent sign has to be doubled.
void PrintHelp() {
    std::printf(
        "Usage: %s [--help] [--version] [--renderer cpu|gl|auto] [--verbose]\n"
        "       %s --replay FILE [--check] [--renderer cpu|gl|auto] [--verbose]\n"
        "       %s --replay FILE --video OUT.webm [--video-size WxH] [--poster OUT.png]\n"
        "\n"
        "Zerov Vexon, an arcade shooter in glowing vector lines: steer a ship through\n"
        "drifting asteroids, fight saucers and motherships, pick up powerups.\n"
        "\n"
        "Options (in any order):\n"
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
        "  --replay FILE --video OUT.webm\n"
        "                 make a video of a recorded game (VP9 picture, Opus sound, 60 frames\n"
        "                 a second) without a window; a replay that does not check, as\n"
        "                 --check says, makes none\n"
        "  --video-size WxH  the video's picture (default 1024x768; the game keeps its shape)\n"
        "  --poster OUT.png  with --video, also the game's middle frame as a picture\n"
        "  --renderer cpu|gl|auto\n"
        "                 how the window is drawn: cpu draws every frame with the game's own\n"
        "                 code and needs no OpenGL; gl uses OpenGL; auto (the default)\n"
        "                 takes cpu where no GPU is usable (no /dev/dri/renderD* node, or\n"
        "                 OpenGL would be a software renderer: llvmpipe, softpipe, swrast)\n"
        "                 and gl otherwise. ZEROV_RENDERER does the same; the option wins\n"
        "  --verbose      say on standard error which renderer draws, and why\n"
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
        "\n"
        "Environment:\n"
        "  ZEROV_SCORE_SERVER  the score server of the online high-score table, as host or\n"
        "                      host:port (port 80 when none is given); unset, the game\n"
        "                      asks localhost:8080\n"
        "  ZEROV_RENDERER      cpu, gl or auto, as --renderer\n"
        "\n"
        "See zerov-vexon(6) for more.\n",
        kProgram, kProgram, kProgram);
}

// What the command line asks for.
struct Command {
    // These flags can be set in combinations that make no sense; ParseArguments checks them
    // together only after the whole command line is read.
    bool help = false, version = false, check = false;
    bool replay = false;
    std::string file;
    // Empty means the option was not given. That can serve as the flag because ParseArguments
    // refuses an empty file name; the poster works the same way.
    std::string video;                // --video OUT
    std::string poster;               // --poster OUT.png
    // Needed because the default size is a valid answer too: `--video-size 1024x768` leaves the
    // same numbers as no option at all.
    bool size_given = false;
    int video_w = 1024, video_h = 768;
    bool verbose = false;
    // Tells `--renderer auto` from no option. Both leave kAuto, but only without the option may
    // ZEROV_RENDERER decide.
    bool renderer_given = false;
    plat::Renderer renderer = plat::Renderer::kAuto;
};

// Whole words are compared, so the joined form `--replay=FILE` does not match and ends as an
// unknown option.
bool Is(const char* a, const char* name) { return std::strcmp(a, name) == 0; }

// Reads the options, in any order. Empty when they make sense together (then in `cmd`);
// otherwise what is wrong, naming the first argument not understood.
std::string ParseArguments(int argc, char** argv, Command& cmd) {
    // Names the spelling met second: `-h --help` is answered with '--help' given twice.
    auto twice = [](const char* a) { return std::string("'") + a + "' given twice"; };
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (Is(a, "--help") || Is(a, "-h")) {
            if (cmd.help) return twice(a);
            cmd.help = true;
        } else if (Is(a, "--version") || Is(a, "-V")) {
            if (cmd.version) return twice(a);
            cmd.version = true;
        } else if (Is(a, "--check")) {
            if (cmd.check) return twice(a);
            cmd.check = true;
        } else if (Is(a, "--replay")) {
            if (cmd.replay) return twice(a);
            // The file comes next; an option there means it was left out.
            if (i + 1 >= argc || argv[i + 1][0] == '\0' || argv[i + 1][0] == '-') return "--replay takes a file";
            cmd.replay = true;
            // Steps over the value so that the loop does not read it as an argument. With
            // `--replay a.rec --check`, i goes from 1 to 2 here and the loop moves on to 3.
            cmd.file = argv[++i];
        } else if (Is(a, "--video")) {
            if (!cmd.video.empty()) return twice(a);
            // Because of the dash test, a file whose name begins with a dash has to be given with
            // a path, as ./-out.webm.
            if (i + 1 >= argc || argv[i + 1][0] == '\0' || argv[i + 1][0] == '-') return "--video takes a file";
            cmd.video = argv[++i];
        } else if (Is(a, "--poster")) {
            if (!cmd.poster.empty()) return twice(a);
            if (i + 1 >= argc || argv[i + 1][0] == '\0' || argv[i + 1][0] == '-') return "--poster takes a file";
            cmd.poster = argv[++i];
        } else if (Is(a, "--video-size")) {
            if (cmd.size_given) return twice(a);
            // The size is parsed straight into `cmd`. After a refusal main returns before anything
            // uses it.
            if (i + 1 >= argc || !ParseVideoSize(argv[i + 1], cmd.video_w, cmd.video_h))
                return "--video-size takes WIDTHxHEIGHT, even, from 64x48 to 3840x2160";
            cmd.size_given = true;
            ++i;
        } else if (Is(a, "--verbose")) {
            if (cmd.verbose) return twice(a);
            cmd.verbose = true;
        } else if (Is(a, "--renderer")) {
            if (cmd.renderer_given) return twice(a);
            if (i + 1 >= argc || !plat::ParseRenderer(argv[i + 1], cmd.renderer))
                return "--renderer takes cpu, gl or auto";
            cmd.renderer_given = true;
            ++i;
        } else if (a[0] == '-') {
            // A lone dash lands here as well. An empty argument goes to the branch below, as its
            // first character is the terminator.
            return std::string("unknown option '") + a + "'";
        } else {
            return std::string("unexpected argument '") + a + "' (the game takes no arguments)";
        }
    }
    // The sum counts the modes asked for: `--help --version` gives 2 and is refused, `--replay
    // FILE --check` gives 1 and passes. `--help --check` also gives 1, so the second half has to
    // catch it.
    if (int(cmd.help) + int(cmd.version) + int(cmd.replay) > 1 || (cmd.check && (cmd.help || cmd.version)))
        return "give one option at a time";
    // From here on the first rule broken is the one reported: `--check --video v.webm` gets this
    // message, not the one about giving both.
    if (cmd.check && !cmd.replay) return "--check needs --replay FILE";
    if (!cmd.video.empty() && !cmd.replay) return "--video needs --replay FILE";
    if (!cmd.video.empty() && cmd.check) return "give --check or --video, not both";
    if (cmd.size_given && cmd.video.empty()) return "--video-size needs --video OUT";
    if (!cmd.poster.empty() && cmd.video.empty()) return "--poster needs --video OUT";
    return "";
}

// The answer to --help or --version; a text that could not be written (a closed pipe, a full
// disk) is a failure.
int Answered() { return std::fflush(stdout) != 0 || std::ferror(stdout) ? 1 : 0; }

// The renderer the window gets: the option, else ZEROV_RENDERER, else worked out.
plat::Renderer g_renderer = plat::Renderer::kAuto;
// File-wide, like g_renderer, because UseChosenBackend takes no arguments and is also handed to
// RunReplayCommand. main fills both before either use.
bool g_verbose = false;

void UseChosenBackend() {
    // Comes before the report, which asks the platform what is in effect instead of repeating the
    // option.
    plat::UseSdlBackend(g_renderer);
    if (g_verbose)
        std::fprintf(stderr, "%s: renderer %s (%s)\n", kProgram, plat::RendererName(plat::ActiveRenderer()),
                     plat::RendererReason().c_str());
}

}  // namespace

// A command line that makes no sense gives status 2 and a text that could not be written gives 1;
// otherwise the status comes from the command or game that ran.
int main(int argc, char** argv) {
    Command cmd;
    const std::string wrong = ParseArguments(argc, argv, cmd);
    if (!wrong.empty()) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, wrong.c_str(), kProgram);
        return 2;
    }
    // Answered before ZEROV_RENDERER is read, so a bad value there adds no warning to the help or
    // the version.
    if (cmd.help) {
        PrintHelp();
        // Output may still sit in the stdio buffer after printf; the flush in Answered brings a
        // write error out while the status can still tell of it.
        return Answered();
    }
    if (cmd.version) {
        std::printf("%s %s\n", kProgram, ZV_VERSION);
        return Answered();
    }
    g_verbose = cmd.verbose;
    g_renderer = cmd.renderer;
    if (!cmd.renderer_given) {
        const std::string env = plat::GetEnv("ZEROV_RENDERER");
        // An unset or empty variable skips the parse and leaves the kAuto that came from `cmd`.
        if (!env.empty() && !plat::ParseRenderer(env, g_renderer)) {
            std::fprintf(stderr, "%s: ZEROV_RENDERER='%s' is not cpu, gl or auto; choosing by itself\n", kProgram,
                         env.c_str());
            // Unlike a bad --renderer, a bad variable does not stop the game. Setting kAuto again
            // makes the result independent of what the failed parse left behind.
            g_renderer = plat::Renderer::kAuto;
        }
    }
    // A recorded game: watched in the window, or checked without one.
    if (!cmd.video.empty()) {
        // A replay file is certain here, since --video without --replay was refused. This branch
        // has to come before the replay one: cmd.replay is set in both cases, and the video would
        // otherwise never be made.
        VideoOptions options;
        options.width = cmd.video_w, options.height = cmd.video_h;
        options.poster = cmd.poster;
        options.progress = isatty(2) == 1;   // quiet into a pipe or a log
        return RunVideoCommand(cmd.file, cmd.video, options);
    }
    // The function is passed, not called, so that RunReplayCommand can set up drawing itself; a
    // check plays without a window.
    if (cmd.replay) return RunReplayCommand(cmd.file, cmd.check, UseChosenBackend);
    // Has to precede RunProgram, whose StartUp already sets the title, loads images and presents
    // the first frame.
    UseChosenBackend();
    // Registers a function that reads the bound keys, not their present values, so it can run
    // before StartUp loads the settings.
    FollowBoundKeysOnPads();
    // Returns once the menu is left and the settings are saved. A quit from within the game goes
    // through QuitProgram, which saves them itself and calls plat::EndProgram.
    const int status = RunProgram();
    plat::Shutdown();
    return status;
}
