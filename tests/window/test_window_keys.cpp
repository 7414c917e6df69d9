// Key events of other keyboard layouts through the SDL backend: the key labelled Y on a German
// keyboard answers as Y, Control (Left) with the key labelled Q quits on a French keyboard,
// and keys without a character keep their position. Keys pressed and let go between two
// frames count for the frame that gathers them.
#include <SDL.h>
#include <gtest/gtest.h>

#include "game/game.h"
#include "platform/keys.h"
#include "platform/platform.h"

namespace {
void Push(SDL_Scancode sc, SDL_Keycode sym, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

class LayoutKeysTest : public testing::Test {
protected:
    void SetUp() override {
        if (!plat::WindowOpen() || plat::IsFullScreen()) {
            plat::SetTitle("Zerov Vexon v1.0");
            ASSERT_TRUE(plat::OpenWindow(1024, 768, false));
        }
        plat::PollInput();
        plat::FlushKeys();
    }
};
}  // namespace

TEST_F(LayoutKeysTest, GermanYAndZ) {
    Push(SDL_SCANCODE_Z, SDLK_y, true);   // German: Y sits where US keyboards have Z
    plat::PollInput();
    EXPECT_TRUE(plat::KeyDown(key::Y));
    EXPECT_FALSE(plat::KeyDown(key::A + 25));
    EXPECT_TRUE(plat::KeyHit(key::Y));
    Push(SDL_SCANCODE_Z, SDLK_y, false);
    plat::PollInput();
    EXPECT_FALSE(plat::KeyDown(key::Y));
}

TEST_F(LayoutKeysTest, FrenchControlAndQQuits) {
    Push(SDL_SCANCODE_LCTRL, SDLK_LCTRL, true);
    Push(SDL_SCANCODE_A, SDLK_q, true);   // French: Q sits where US keyboards have A
    plat::PollInput();
    EXPECT_TRUE(plat::KeyDown(key::ControlLeft));
    EXPECT_TRUE(plat::KeyDown(key::Q));
    EXPECT_FALSE(plat::KeyDown(key::A));
    Push(SDL_SCANCODE_A, SDLK_q, false);
    Push(SDL_SCANCODE_LCTRL, SDLK_LCTRL, false);
    Push(SDL_SCANCODE_1, SDLK_AMPERSAND, true);   // the French top row is still the digits
    plat::PollInput();
    EXPECT_FALSE(plat::KeyDown(key::Q));
    EXPECT_TRUE(plat::KeyDown(key::Num0 + 1));
    Push(SDL_SCANCODE_1, SDLK_AMPERSAND, false);
    Push(SDL_SCANCODE_LEFT, SDLK_LEFT, true);
    plat::PollInput();
    EXPECT_FALSE(plat::KeyDown(key::Num0 + 1));
    EXPECT_TRUE(plat::KeyDown(key::Left));
    Push(SDL_SCANCODE_LEFT, SDLK_LEFT, false);
    plat::PollInput();
    EXPECT_FALSE(plat::KeyDown(key::Left));
}

// A busy machine presents seldom: the chord and a tap arrive whole between two frames.
TEST_F(LayoutKeysTest, TapsAndTheQuitChordBetweenTwoFrames) {
    Push(SDL_SCANCODE_LCTRL, SDLK_LCTRL, true);
    Push(SDL_SCANCODE_Q, SDLK_q, true);
    Push(SDL_SCANCODE_Q, SDLK_q, false);
    Push(SDL_SCANCODE_LCTRL, SDLK_LCTRL, false);
    Push(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, true);
    Push(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, false);
    plat::Cls();
    plat::Flip();   // presenting gathers them
    EXPECT_TRUE(QuitRequested());
    EXPECT_TRUE(plat::KeyDown(key::Escape));
    EXPECT_TRUE(plat::KeyHit(key::Escape));
    EXPECT_FALSE(plat::KeyHit(key::Escape));
    plat::Cls();
    plat::Flip();   // the next frame: nothing is held any more
    EXPECT_FALSE(QuitRequested());
    EXPECT_FALSE(plat::KeyDown(key::Escape));
    EXPECT_FALSE(plat::KeyDown(key::Q));
}
