// Redefining the five control keys: the question screen, the wait for each new key and
// the key labels with their names.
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
constexpr uint32_t kGreen = 0xFF80FF40;

struct ControlKey {
    const char* label;
    int32_t* code;
    int row;
};
// In the order they are defined.
const ControlKey kControls[5] = {{"Turn Left", &leftkey, 9},
                                 {"Turn Right", &rightkey, 11},
                                 {"thrust Key", &thrustkey, 13},
                                 {"shield Key", &shieldkey, 15},
                                 {"Fire Key", &firekey, 17}};

void Ding() {
    if (SoundON == 1) Sound::Play("DingSND");
}

void ShowControls(int defined, int current) {
    for (int i = 0; i < 5; ++i) {
        if (i < defined) ShowKey(kControls[i].label, *kControls[i].code, 6, kControls[i].row, 0);
        if (i == current) ShowKey(kControls[i].label, *kControls[i].code, 6, kControls[i].row, 1);
    }
}

// The question screen until Y, N or Escape is held; true for yes. No wins when both are held.
bool AskRedefine() {
    for (;;) {
        if (QuitRequested()) QuitProgram();
        plat::Cls();
        GridWorks();
        GridMove();
        gl::BeginLayer();   // the question stands still: kept as a picture
        VectorFont2("redefine", 2.5f, 2.0f, kGreen, 0.0f, 3.0f, 1.0f, 0);
        VectorFont2("keys", 4.5f, 5.0f, kGreen, 0.0f, 3.0f, 1.0f, 0);
        ShowControls(5, -1);
        VectorFont(" these are the currrent keys", 4.5f, 22.0f, kGreen, 0.0f, 1.0f, 1.0f, 0, size16);
        VectorFont("do you want to redefine (y/n)", 4.5f, 23.5f, kGreen, 0.0f, 1.0f, 1.0f, 0, size16);
        gl::EndLayer();
        plat::Flip();
        int answer = 0;
        if (plat::KeyDown(key::Y)) answer = 1;
        if (plat::KeyDown(key::N) || plat::KeyDown(key::Escape)) answer = 2;
        if (answer != 0) return answer == 1;
    }
}
}  // namespace

void RedefineKeys() {
    for (;;) {
        const bool yes = AskRedefine();
        Ding();
        plat::Delay(200);
        plat::FlushKeys();
        if (!yes) return;
        for (int k = 0; k < 5; ++k) {
            RepeatedRedefineHeadline();
            ShowControls(k, k);
            plat::Flip();
            GetNewKey();
            *kControls[k].code = newkey;
        }
        RepeatedRedefineHeadline();
        ShowControls(5, -1);
        plat::Flip();
        plat::Delay(100);
        plat::FlushKeys();
    }
}

void RepeatedRedefineHeadline() {
    plat::Cls();
    GridWorks();
    GridMove();
    VectorFont("redefine", 2.5f, 2.0f, kGreen, 0.0f, 3.0f, 1.0f, 0, size16);
    VectorFont("keys", 4.5f, 5.0f, kGreen, 0.0f, 3.0f, 1.0f, 0, size16);
}

void GetNewKey() {
    newkey = 0;
    plat::Delay(100);
    plat::FlushKeys();
    for (;;) {
        plat::PollInput();
        // The window can still be closed (or Control (Left) + Q held) while we wait.
        if (QuitRequested()) QuitProgram();
        for (const KeyNameEntry* e = KeyNames; e->code != 255; ++e)
            if (plat::KeyDown(e->code)) {
                newkey = e->code;
                break;
            }
        if (newkey > 0) break;
        plat::Delay(5);   // leave the processor to others between polls
    }
    Ding();
}

void ShowKey(const std::string& text, int code, int x, int y, int labelonly) {
    const char* name = KeyName(code);
    VectorFont(text, float(x), float(y), 0xFFFFFF00, 0.0f, 1.0f, 1.0f, 0, size16);
    if (labelonly != 1) VectorFont(name, float(x + 12), float(y), 0xFFFFFF00, 0.0f, 1.0f, 1.0f, 0, size16);
}
