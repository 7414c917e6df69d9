// Game controllers on the SDL backend: a virtual controller (SDL's own virtual joystick
// driver, known to the game-controller layer) is plugged in, pressed, pushed and pulled out,
// and the test checks the key codes the game sees.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/game.h"
#include "game/state.h"
#include "platform/keys.h"
#include "platform/platform.h"

namespace {

constexpr int kW = 1024, kH = 768;

int HeldCount() {
    int n = 0;
    for (int k = 0; k < key::Count; ++k) n += plat::KeyDown(k);
    return n;
}

// Pumps until the number of open controllers is `want` (plugging reports come through the
// event queue), for at most a second.
bool WaitForPads(int want) {
    for (int i = 0; i < 100; ++i) {
        plat::PollInput();
        if (plat::GamepadCount() == want) return true;
        SDL_Delay(10);
    }
    return false;
}

void PushKey(SDL_Scancode sc, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// A virtual controller with every standard button and axis; its own joystick handle lets the
// test move them.
class VirtualPad {
public:
    VirtualPad() {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                    SDL_CONTROLLER_BUTTON_MAX, 0);
        if (index < 0) return;
        joystick_ = SDL_JoystickOpen(index);
        if (!joystick_) return;
        id_ = SDL_JoystickInstanceID(joystick_);
        // A real trigger rests at the low end of its raw axis.
        SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    }
    ~VirtualPad() { Unplug(); }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    bool Ok() const { return joystick_ != nullptr; }
    void Button(SDL_GameControllerButton b, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, b, down ? SDL_PRESSED : SDL_RELEASED);
        plat::PollInput();
    }
    void Axis(SDL_GameControllerAxis a, int value) {
        SDL_JoystickSetVirtualAxis(joystick_, a, static_cast<Sint16>(value));
        plat::PollInput();
    }
    void Unplug() {
        if (!joystick_) return;
        SDL_JoystickClose(joystick_);
        // Detaching goes by device index, which shifts as other devices come and go.
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == id_) SDL_JoystickDetachVirtual(i);
        }
        joystick_ = nullptr;
    }

private:
    SDL_Joystick* joystick_ = nullptr;
    SDL_JoystickID id_ = -1;
};

class GamepadTest : public testing::Test {
protected:
    void SetUp() override {
        if (!plat::WindowOpen()) {
            plat::SetTitle("Zerov Vexon v1.0");
            ASSERT_TRUE(plat::OpenWindow(kW, kH, false)) << SDL_GetError();
        }
        plat::StartControllers();   // as start-up does once the first screen shows
        ResetSharedState();          // the default control keys
        FollowBoundKeysOnPads();
        baseline_ = plat::GamepadCount();
        plat::PollInput();
        plat::FlushKeys();
        ASSERT_EQ(HeldCount(), 0);
    }
    void TearDown() override {
        // The test's controllers are unplugged by now; let the game see them go.
        EXPECT_TRUE(WaitForPads(baseline_));
        ResetSharedState();
        plat::SetPadKeySource(nullptr);
        plat::PollInput();
        plat::FlushKeys();
    }
    // Plugs a virtual controller in and waits until the game has opened it.
    std::unique_ptr<VirtualPad> Plug() {
        auto pad = std::make_unique<VirtualPad>();
        EXPECT_TRUE(pad->Ok()) << SDL_GetError();
        const int want = plat::GamepadCount() + 1;
        EXPECT_TRUE(WaitForPads(want)) << "the controller was not opened";
        return pad;
    }
    int baseline_ = 0;
};

// Starting the controllers does not hold up the first picture: start-up leaves them until the
// first screen's first frame is on the screen, and a controller plugged in before the game
// started is found then.
TEST(GamepadStart, AfterTheFirstScreensFirstFrameWithTheControllersAlreadyPluggedIn) {
    ResetAllState();
    plat::Shutdown();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();   // to plug a pad in first
    {
        VirtualPad pad;
        ASSERT_TRUE(pad.Ok()) << SDL_GetError();
        StartUp();   // the window and its first frame, the colour ramp's
        plat::PollInput();
        EXPECT_EQ(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u) << "started before the first screen's frame";
        EXPECT_EQ(plat::GamepadCount(), 0);
        plat::Cls();
        plat::Flip();   // the first screen's first frame
        EXPECT_NE(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u);
        EXPECT_TRUE(WaitForPads(1)) << "the controller plugged in before the game started was not seen";
        plat::Flip();   // later frames leave the controllers as they are
        EXPECT_EQ(plat::GamepadCount(), 1);
        pad.Unplug();
        EXPECT_TRUE(WaitForPads(0));
    }
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

// What one input presses with the default keys.
struct Press {
    const char* name;
    bool axis;
    int which;        // button or axis
    int value;        // axis value when pushed
    int rest;         // axis value at rest (a trigger's raw axis rests at its low end)
    int code;         // the key the game sees
};

TEST_F(GamepadTest, EveryInputPressesItsKeyOnceAndLetsGo) {
    auto pad = Plug();
    ASSERT_TRUE(pad->Ok());
    const Press table[] = {
        {"A fires", false, SDL_CONTROLLER_BUTTON_A, 0, 0, key::ControlLeft},
        {"B thrusts", false, SDL_CONTROLLER_BUTTON_B, 0, 0, key::AltLeft},
        {"X raises the shield", false, SDL_CONTROLLER_BUTTON_X, 0, 0, key::Space},
        {"Start is Escape", false, SDL_CONTROLLER_BUTTON_START, 0, 0, key::Escape},
        {"Back is Tab", false, SDL_CONTROLLER_BUTTON_BACK, 0, 0, key::Tab},
        {"D-pad left", false, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0, 0, key::Left},
        {"D-pad right", false, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0, 0, key::Right},
        {"D-pad up", false, SDL_CONTROLLER_BUTTON_DPAD_UP, 0, 0, key::Up},
        {"D-pad down", false, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0, 0, key::Down},
        {"stick left", true, SDL_CONTROLLER_AXIS_LEFTX, -32768, 0, key::Left},
        {"stick right", true, SDL_CONTROLLER_AXIS_LEFTX, 32767, 0, key::Right},
        {"stick up", true, SDL_CONTROLLER_AXIS_LEFTY, -32768, 0, key::Up},
        {"stick down", true, SDL_CONTROLLER_AXIS_LEFTY, 32767, 0, key::Down},
        {"right trigger thrusts", true, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767, -32768, key::AltLeft},
        {"left trigger shields", true, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767, -32768, key::Space},
    };
    for (const Press& p : table) {
        SCOPED_TRACE(p.name);
        if (p.axis)
            pad->Axis(static_cast<SDL_GameControllerAxis>(p.which), p.value);
        else
            pad->Button(static_cast<SDL_GameControllerButton>(p.which), true);
        EXPECT_TRUE(plat::KeyDown(p.code));
        EXPECT_EQ(HeldCount(), 1);
        EXPECT_TRUE(plat::KeyHit(p.code));
        EXPECT_FALSE(plat::KeyHit(p.code)) << "one press, one hit";
        // Held on: still one press.
        plat::PollInput();
        EXPECT_TRUE(plat::KeyDown(p.code));
        EXPECT_FALSE(plat::KeyHit(p.code));
        if (p.axis)
            pad->Axis(static_cast<SDL_GameControllerAxis>(p.which), p.rest);
        else
            pad->Button(static_cast<SDL_GameControllerButton>(p.which), false);
        EXPECT_FALSE(plat::KeyDown(p.code));
        EXPECT_EQ(HeldCount(), 0);
    }
    // Inputs the game has no use for press nothing.
    for (auto b : {SDL_CONTROLLER_BUTTON_Y, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSTICK}) {
        pad->Button(b, true);
        EXPECT_EQ(HeldCount(), 0) << SDL_GameControllerGetStringForButton(b);
        pad->Button(b, false);
    }
    pad->Axis(SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    EXPECT_EQ(HeldCount(), 0);
    pad->Axis(SDL_CONTROLLER_AXIS_RIGHTX, 0);
}

TEST_F(GamepadTest, StickNeedsAFirmPushAndDoesNotChatterNearTheEdge) {
    auto pad = Plug();
    ASSERT_TRUE(pad->Ok());
    const struct {
        int x;
        bool held;
    } steps[] = {
        {-6000, false},   // resting slack
        {-14000, false},  // not yet past half way
        {-20000, true},   // pushed
        {-14000, true},   // eased back, but not let go
        {-20000, true},   // pushed again: no new press
        {-5000, false},   // let go
        {9000, false},
        {25000, false},   // the other way presses right, not left
    };
    int hits = 0;
    for (const auto& s : steps) {
        pad->Axis(SDL_CONTROLLER_AXIS_LEFTX, s.x);
        EXPECT_EQ(plat::KeyDown(key::Left), s.held) << "x = " << s.x;
        hits += plat::KeyHit(key::Left);
    }
    EXPECT_EQ(hits, 1);
    EXPECT_TRUE(plat::KeyDown(key::Right));
    pad->Axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    EXPECT_EQ(HeldCount(), 0);
}

TEST_F(GamepadTest, FollowsTheBoundKeysEvenWhenTheyChangeWhileHeld) {
    auto pad = Plug();
    ASSERT_TRUE(pad->Ok());
    // Keys redefined in the settings: A/D turn, W thrusts, J fires, K shields.
    leftkey = key::A, rightkey = key::A + 3, thrustkey = key::A + 22, firekey = key::A + 9, shieldkey = key::A + 10;
    const struct {
        SDL_GameControllerButton button;
        int code;
        int old_code;
    } table[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, key::A, key::Left},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, key::A + 3, key::Right},
        {SDL_CONTROLLER_BUTTON_B, key::A + 22, key::AltLeft},
        {SDL_CONTROLLER_BUTTON_A, key::A + 9, key::ControlLeft},
        {SDL_CONTROLLER_BUTTON_X, key::A + 10, key::Space},
    };
    for (const auto& t : table) {
        pad->Button(t.button, true);
        EXPECT_TRUE(plat::KeyDown(t.code)) << t.code;
        EXPECT_FALSE(plat::KeyDown(t.old_code)) << t.old_code;
        pad->Button(t.button, false);
        EXPECT_FALSE(plat::KeyDown(t.code)) << t.code;
    }
    // Rebinding while a button is down: its release lets go of the key it pressed.
    pad->Button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_TRUE(plat::KeyDown(key::A + 9));
    firekey = key::Return;
    pad->Button(SDL_CONTROLLER_BUTTON_A, false);
    EXPECT_EQ(HeldCount(), 0);
    pad->Button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_TRUE(plat::KeyDown(key::Return));
    pad->Button(SDL_CONTROLLER_BUTTON_A, false);
    // A binding outside the key table presses nothing, and breaks nothing.
    firekey = 300;
    pad->Button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(HeldCount(), 0);
    pad->Button(SDL_CONTROLLER_BUTTON_A, false);
}

TEST_F(GamepadTest, KeyboardAndPadHoldingOneKeyBothMustLetGo) {
    auto pad = Plug();
    ASSERT_TRUE(pad->Ok());
    // Keyboard first, pad second, pad lets go first.
    PushKey(SDL_SCANCODE_LEFT, true);
    plat::PollInput();
    pad->Button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    EXPECT_TRUE(plat::KeyDown(key::Left));
    pad->Button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
    EXPECT_TRUE(plat::KeyDown(key::Left)) << "the keyboard still holds it";
    PushKey(SDL_SCANCODE_LEFT, false);
    plat::PollInput();
    EXPECT_FALSE(plat::KeyDown(key::Left));
    // Pad first, keyboard lets go first; D-pad and stick together count as two holders.
    pad->Button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    pad->Axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
    PushKey(SDL_SCANCODE_LEFT, true);
    PushKey(SDL_SCANCODE_LEFT, false);
    plat::PollInput();
    EXPECT_TRUE(plat::KeyDown(key::Left)) << "the pad still holds it";
    EXPECT_TRUE(plat::KeyHit(key::Left));
    pad->Button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
    EXPECT_TRUE(plat::KeyDown(key::Left)) << "the stick still holds it";
    pad->Axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    EXPECT_FALSE(plat::KeyDown(key::Left));
}

TEST_F(GamepadTest, PluggingAndUnpluggingWhileHeld) {
    auto first = Plug();
    auto second = Plug();
    ASSERT_TRUE(first->Ok() && second->Ok());
    EXPECT_EQ(plat::GamepadCount(), baseline_ + 2);
    first->Button(SDL_CONTROLLER_BUTTON_A, true);
    second->Button(SDL_CONTROLLER_BUTTON_A, true);
    first->Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    EXPECT_TRUE(plat::KeyDown(key::ControlLeft));
    EXPECT_TRUE(plat::KeyDown(key::AltLeft));
    // Pulled out with fire and thrust held: its keys are let go, the other pad's fire stays.
    first->Unplug();
    ASSERT_TRUE(WaitForPads(baseline_ + 1));
    EXPECT_FALSE(plat::KeyDown(key::AltLeft));
    EXPECT_TRUE(plat::KeyDown(key::ControlLeft));
    second->Unplug();
    ASSERT_TRUE(WaitForPads(baseline_));
    EXPECT_EQ(HeldCount(), 0);
    // Plugged in again, it works at once.
    auto again = Plug();
    ASSERT_TRUE(again->Ok());
    again->Button(SDL_CONTROLLER_BUTTON_START, true);
    EXPECT_TRUE(plat::KeyHit(key::Escape));
    again->Button(SDL_CONTROLLER_BUTTON_START, false);
}

TEST_F(GamepadTest, LosingFocusLetsPadKeysGo) {
    auto pad = Plug();
    ASSERT_TRUE(pad->Ok());
    pad->Button(SDL_CONTROLLER_BUTTON_X, true);
    EXPECT_TRUE(plat::KeyDown(key::Space));
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    e.window.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    plat::PollInput();
    EXPECT_FALSE(plat::KeyDown(key::Space));
    // The late release changes nothing, and the next press works.
    pad->Button(SDL_CONTROLLER_BUTTON_X, false);
    EXPECT_EQ(HeldCount(), 0);
    plat::FlushKeys();
    pad->Button(SDL_CONTROLLER_BUTTON_X, true);
    EXPECT_TRUE(plat::KeyDown(key::Space));
    EXPECT_TRUE(plat::KeyHit(key::Space));
    pad->Button(SDL_CONTROLLER_BUTTON_X, false);
}

// Controller events pushed into the queue by hand, as another program's input would arrive,
// go through the same mapping; events naming no open controller are ignored.
TEST_F(GamepadTest, PushedControllerEventsForOpenAndUnknownControllers) {
    auto pad = Plug();
    ASSERT_TRUE(pad->Ok());
    SDL_JoystickID id = -1;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickIsVirtual(i)) id = SDL_JoystickGetDeviceInstanceID(i);
    }
    ASSERT_GE(id, 0);
    auto push_button = [](SDL_JoystickID which, int button, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        e.cbutton.which = which;
        e.cbutton.button = static_cast<Uint8>(button);
        e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    };
    push_button(id, SDL_CONTROLLER_BUTTON_BACK, true);
    plat::PollInput();
    EXPECT_TRUE(plat::KeyHit(key::Tab));
    push_button(id, SDL_CONTROLLER_BUTTON_BACK, false);
    plat::PollInput();
    EXPECT_FALSE(plat::KeyDown(key::Tab));

    push_button(id + 1000, SDL_CONTROLLER_BUTTON_A, true);
    push_button(id, SDL_CONTROLLER_BUTTON_MAX + 5, true);   // no such button
    plat::PollInput();
    EXPECT_EQ(HeldCount(), 0);
    EXPECT_FALSE(plat::KeyHit(key::ControlLeft));
}

}  // namespace
