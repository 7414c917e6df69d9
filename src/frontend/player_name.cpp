// The name editor: letters, digits and spaces up to ten characters; at a first start it
// also explains why it opened by itself.
#include "audio/sound.h"
#include "frontend/frontend.h"
#include "game/game.h"
#include "game/state.h"
#include "platform/gl.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "render/render.h"
#include "text/text.h"

namespace {
constexpr uint32_t kYellow = 0xFFFFFF00, kRed = 0xFFFF4040, kWhite = 0xFFFFFFFF;
constexpr size_t kMaxNameLength = 10;

void Play(const char* name) {
    if (SoundON == 1) Sound::Play(name);
}

void Cell28(const char* text, float x, float y, uint32_t color) {
    VectorFont(text, x, y, color, 0.0f, 1.0f, 1.0f, 0, size16);
}

void Cell21(const char* text, float x, float y, uint32_t color, int width) {
    VectorFont(text, x, y, color, 0.0f, 0.75f, 0.75f, 0, width);
}

void DrawExplanation() {
    Cell21("it appears that your playername is set to", 1.0f, 1.0f, kWhite, size16);
    Cell21("noname", 43.0f, 1.0f, kRed, 16);
    Cell21("which is why you see this message.  here you can ", 1.0f, 2.5f, kWhite, size16);
    Cell21("change it to something more personal if you want", 1.0f, 4.0f, kWhite, size16);
    Cell21("  to upload your scores to the online server.", 1.0f, 5.5f, kWhite, size16);
}

// Each line twice on the same spot: all of it in yellow, then only the key words in red.
void DrawInstructions() {
    Cell28("edit name using keys     and    .", 2.0f, 7.0f, kYellow);
    Cell28("                     a-z     0-9.", 2.0f, 7.0f, kRed);
    Cell28("use           to erase characters.", 2.0f, 8.5f, kYellow);
    Cell28("    backspace                     ", 2.0f, 8.5f, kRed);
    Cell28("      or     to end editing.", 5.0f, 10.0f, kYellow);
    Cell28("enter    esc                ", 5.0f, 10.0f, kRed);
}

// The character key hit this frame, if any: digits and letters in code order, each asked
// before the space bar, so that only a 0 beats a space hit in the same frame.
int TypedKey() {
    for (int code = key::Num0; code <= key::A + 25; ++code) {
        if (plat::KeyHit(code)) return code;
        if (plat::KeyHit(key::Space)) return key::Space;
    }
    return 0;
}
}  // namespace

void SetPlayerName(int firsttime) {
    plat::FlushKeys();
    for (;;) {
        if (QuitRequested()) QuitProgram();
        plat::Cls();
        GridWorks();
        GridMove();
        // The screen's lines change only when the name does: kept as a picture meanwhile.
        gl::BeginLayer();
        if (firsttime == 0) VectorFont2("set name", 2.5f, 2.0f, 0xFF80FF40, 0.0f, 3.0f, 1.0f, 0);
        if (firsttime == 1) DrawExplanation();
        DrawInstructions();
        if (plat::KeyHit(key::Backspace)) {
            Play("DingSND");
            if (!PlayerName.empty()) PlayerName.pop_back();
        }
        if (const int code = TypedKey()) {
            if (PlayerName.size() < kMaxNameLength) {
                PlayerName += char(code);   // the codes of "0".."9", "A".."Z" and space are their characters
                Play("DingSND");
            }
            plat::FlushKeys();
        }
        Cell28("(max 10 chars)", 11.0f, 20.0f, kRed);
        Cell28("current player:", 5.0f, 18.0f, 0xFF00FFFF);
        VectorFont(PlayerName, 21.0f, 18.0f, 0xFF8080FF, 0.0f, 1.0f, 1.0f, 0, size16);
        gl::EndLayer();
        plat::Flip();
        const bool escape = plat::KeyHit(key::Escape);
        const bool enter = plat::KeyHit(key::Return);
        if (escape || enter) break;
    }
    Play("PowerupSND");
    if (PlayerName.empty()) PlayerName = "noname";
    plat::Delay(150);
    plat::FlushKeys();
}
