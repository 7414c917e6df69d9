// Resources that are missing or do not decode leave that image or sound absent; the game
// still starts and plays.
#include "audio/sound.h"
#include "game_fixture.h"
#include "platform/resources.h"

namespace {
const unsigned char kGarbage[] = "this is neither a PNG nor an Ogg stream";

void RegisterDamaged() {
    res::RegisterAll();
    res::Register("res\\dot_white.png", kGarbage, sizeof kGarbage);   // does not decode
    res::Register("res\\ship.png", nullptr, 0);                       // missing
    res::Register("res\\gradient.png", kGarbage, 10);                 // cut short
    res::Register("res\\exp3.ogg", kGarbage, sizeof kGarbage);
    res::Register("res\\SaucerSND-loop.ogg", nullptr, 0);
}
}  // namespace

TEST(BadResources, GameStartsAndPlaysWithoutThem) {
    plat::UseHeadlessBackend();
    headless::Reset();
    ResetAllState();
    RegisterResources = RegisterDamaged;
    StartUp();
    FinishCatalogue();
    EXPECT_EQ(GlowingDot, nullptr);
    EXPECT_EQ(shipimage, nullptr);
    EXPECT_EQ(Gradient, nullptr);
    EXPECT_NE(Boss1image, nullptr);
    EXPECT_EQ(Sound_Counter, 24);
    EXPECT_EQ(Sound_List.Count(), 22u);
    EXPECT_EQ(ColorTab[255], 0);   // no gradient: the ramp stays black
    SoundON = 1;
    Sound::Play("exp3");           // absent: ignored
    EXPECT_EQ(Sound::IsPlaying("exp3"), 0);

    // A few seconds of play with everything firing, then leave through the question.
    // The question is asked from play, not from a life-lost sequence that Escape would cut short.
    long asked = 0;
    headless::SetFrameHook([&asked](long f) {
        if (f == 2) headless::PressKey(key::AltLeft), headless::PressKey(key::Space);
        if (f % 20 == 5) headless::HitKey(key::ControlLeft);
        if (f >= 400 && asked == 0 && Dead == 0 && player_x != -100.0f) {
            headless::HitKey(key::Escape);
            asked = f;
        }
        if (asked > 0 && f == asked + 1) headless::HitKey(key::Y);
        if (f > 2000) throw std::runtime_error("the game did not end");
    });
    FireMode = 7;
    Cleartypes(1);
    ResetGame(0);
    MainGame();
    headless::SetFrameHook(nullptr);
    headless::ReleaseAllKeys();
    EXPECT_EQ(GameOver, 3);
    ResetAllState();
}
