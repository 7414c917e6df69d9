// Hooks for measuring the real program from outside, both off unless their environment
// variable is set (read once, at the first presented frame):
//   ZV_FRAME_LOG=<file>     one line per presented frame: its number, the real time just
//                           after presenting it (nanoseconds since the epoch), 1 when the
//                           frame had a lit pixel (checked until the first lit frame; every
//                           frame after it reports 1), and the processor time the whole
//                           process (every thread, the renderer's included) has used so far,
//                           in nanoseconds. The program measures itself, so nothing has to
//                           poll it from outside while it runs.
//   ZV_INPUT_SCRIPT=<list>  keys pressed and let go at given frames, as space-separated
//                           items <frame>+<key> (press) and <frame>-<key> (let go), keys as the
//                           game's key codes; they take effect right after that frame is
//                           presented. Example: "60+37 60+162 1860-37".
#include "platform/measure/run_hooks.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/measure/frame_log.h"
#include "platform/keys.h"

namespace plat {
namespace detail {
namespace {

struct KeyEvent {
    long frame;
    int key;
    bool down;
};

struct Hooks {
    bool read = false;
    std::FILE* log = nullptr;
    bool lit_seen = false;
    std::vector<KeyEvent> script;
    size_t next = 0;
    long frame = 0;
} g;

std::vector<KeyEvent> ParseScript(const char* text) {
    std::vector<KeyEvent> out;
    const std::string s = text;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        size_t end = s.find(' ', i);
        if (end == std::string::npos) end = s.size();
        const std::string item = s.substr(i, end - i);
        i = end;
        const size_t sign = item.find_first_of("+-");
        if (item.empty() || sign == std::string::npos || sign == 0) continue;
        char* rest = nullptr;
        const long frame = std::strtol(item.c_str(), &rest, 10);
        if (rest != item.c_str() + sign || frame < 0) continue;
        const char* key_text = item.c_str() + sign + 1;
        const long key = std::strtol(key_text, &rest, 10);
        if (*key_text == '\0' || *rest != '\0' || key <= 0 || key >= key::Count) continue;
        out.push_back({frame, int(key), item[sign] == '+'});
    }
    // In frame order, keeping the order given within a frame.
    for (size_t a = 1; a < out.size(); ++a)
        for (size_t b = a; b > 0 && out[b - 1].frame > out[b].frame; --b) std::swap(out[b - 1], out[b]);
    return out;
}

void ReadEnvironment() {
    g.read = true;
    if (const char* path = std::getenv("ZV_FRAME_LOG"); path && *path) g.log = std::fopen(path, "w");
    if (const char* script = std::getenv("ZV_INPUT_SCRIPT"); script && *script) g.script = ParseScript(script);
}

}  // namespace

bool BeforeFlip(Backend& b) {
    if (!g.read) ReadEnvironment();
    if (!g.log || g.lit_seen) return g.lit_seen;
    g.lit_seen = b.BackBufferLit();
    return g.lit_seen;
}

void AfterFlip(bool lit) {
    ++g.frame;
    if (g.log) {
        WriteFrameLogLine(g.log, g.frame, StampNow(), lit);
        std::fflush(g.log);
    }
    KeyState& keys = Keys();
    for (; g.next < g.script.size() && g.script[g.next].frame <= g.frame; ++g.next) {
        const KeyEvent& e = g.script[g.next];
        if (e.down)
            keys.Press(e.key);
        else
            keys.Release(e.key);
    }
}

void ResetRunHooks() {
    if (g.log) std::fclose(g.log);
    g = Hooks{};
}

}  // namespace detail
}  // namespace plat
