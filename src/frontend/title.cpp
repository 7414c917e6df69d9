// The title logo: drawing it turned and scaled, and its arrival on the menu (the lettering
// falls, the wings slide in, and two columns of bursts greet them).
#include "audio/sound.h"
#include "frontend/frontend.h"
#include "game/state.h"
#include "play/play.h"
#include "render/render.h"

int32_t LogoYfall = -330;
int32_t YellowSlide = -270;
int32_t DoMenuParticles = 1;

namespace {
constexpr uint32_t kLowerLine = 0xFFBE5400u;
constexpr uint32_t kUpperLine = 0xFFFA8A00u;
constexpr uint32_t kLeftWing = 0xFFFEFE00u;
constexpr uint32_t kRightWing = 0xFFFEFE01u;
constexpr int kSegments = 173;
constexpr int kRecord = 8;   // colour, x1, y1, x2, y2, red, green, blue

void PlayIfSoundOn(const char* name) {
    if (SoundON == 1) Sound::Play(name);
}
}  // namespace

void ResetTitleAnimation() {
    LogoYfall = -330;
    YellowSlide = -270;
    DoMenuParticles = 1;
}

void ShowVexonLogo(int x, int y, int angle, float scale, int yfall, int slide) {
    int a = angle % 360;
    if (a < 0) a += 360;
    const float s = sintab[a], c = costab[a];
    for (int i = 0; i < kSegments; ++i) {
        const int32_t* r = &VexonLogoArray[i * kRecord];
        const uint32_t color = uint32_t(r[0]);
        float ox, oy;
        if (color == kLeftWing) {
            ox = float(x + slide), oy = float(y);
        } else if (color == kRightWing) {
            ox = float(x + (slide < 0 ? -slide : slide)), oy = float(y);
        } else if (color == kLowerLine || color == kUpperLine) {
            ox = float(x), oy = float(y + yfall);
        } else {
            continue;   // segments of any other colour are not part of the picture
        }
        // Scaled coordinates are whole numbers before they are turned.
        const float px1 = float(int(float(r[1]) * scale)), py1 = float(int(float(r[2]) * scale));
        const float px2 = float(int(float(r[3]) * scale)), py2 = float(int(float(r[4]) * scale));
        const float rx1 = px1 * c - py1 * s, ry1 = px1 * s + py1 * c;
        const float rx2 = px2 * c - py2 * s, ry2 = px2 * s + py2 * c;
        TPoly::Line(GlowingDot, 0, ox + rx1, oy + ry1, color, ox + rx2, oy + ry2, color, size28, 1, 0);
    }
}

void ShowLogoAnimation() {
    if (LogoYfall == -300) PlayIfSoundOn("slide1");
    if (YellowSlide == -270) PlayIfSoundOn("slide2");
    if (LogoYfall < 0) LogoYfall += 6;
    if (YellowSlide < 0) {
        YellowSlide += 5;
        if (YellowSlide > 0) YellowSlide = 0;
    }
    if (YellowSlide == 0 && DoMenuParticles == 1) {
        PlayIfSoundOn("Explosion1");
        DoMenuParticles = 0;
        for (int c = 0; c <= 9; ++c) {
            AddExplosions(186, 90 + 20 * c, 1, 4);
            AddExplosions(836, 90 + 20 * c, 1, 4);
        }
    }
}
