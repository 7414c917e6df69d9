// What a collected powerup does: one of 23 effects drawn at random, applied at once, with
// its caption starting to rise. Weapons and score effects end when a caption leaves.
#include "audio/sound.h"
#include "game/random.h"
#include "game/state.h"
#include "play/play.h"

namespace {
constexpr int kEffects = 23;

const char* const kCaptions[kEffects + 1] = {
    "normal bullets",                                                   // never drawn
    "Missiles",         "circle burst",       "rear fire",      "spread fire",
    "cross fire",       "rapid fire",         "clusterbomb",    "ShieldType 1",
    "ShieldType 2",     "ShieldType 3",       "Shiptype 1",     "Shiptype 2",
    "more asteroids",   "mega asteroid",      "Insta-saucer",   "Insta-saucer",
    "Insta-saucer",     "Insta-saucer",       "Insta-mothership", "Trim enemies",
    "Splitting the atom", "unpredictable scores", "triple scores",
};

// A point anywhere in the field or just beyond it, x drawn first.
void RandomFieldPoint(int& x, int& y) {
    x = Rand(-64, 1088);
    y = Rand(-64, 800);
}

void MoreAsteroids() {
    const int n = Rand(1, 3);
    for (int i = 0; i < n; ++i) {
        int x, y;
        RandomFieldPoint(x, y);
        AddExplosions(x, y, 0, 5);
        AddEnemies(x, y, 3, 1.0f);
    }
}

void MegaAsteroid() {
    int x, y;
    RandomFieldPoint(x, y);
    AddExplosions(x, y, 0, 5);
    AddEnemies(x, y, 4, 1.25f);
}

// A saucer or mothership of the given kind enters at the given edge, at a random height.
void InstaCraft(int kind, int x) {
    const int y = Rand(100, 667);
    AddBoss(kind, x, y, 0);
}

// Every third asteroid, starting with the first, bursts without scoring or splitting.
void TrimEnemies() {
    int i = 0;
    Enemies_list.Walk([&i](Enemies& e) {
        if (i++ % 3 != 0) return;
        AddExplosions(int(e.x), int(e.y), 1, 4);
        Enemies_list.Remove(e);
    });
}

// Every asteroid is replaced by its smaller pieces, nothing scored.
void SplitTheAtom() {
    Enemies2_list.Clear();
    Enemies_list.Walk([](Enemies& e) {
        Enemies2& s = Enemies2_list.Add();
        s.x = float(int(e.x)), s.y = float(int(e.y)), s.size = e.size;
        AddExplosions(int(e.x), int(e.y), 0, 5);
    });
    if (SoundON == 1) Sound::Play("Explosion1");
    Enemies_list.Clear();
    Enemies2_list.Walk([](Enemies2& s) {
        const int x = int(s.x), y = int(s.y);
        auto add = [x, y](int size, int n) {
            for (int k = 0; k < n; ++k) AddEnemies(x, y, size, 1.0f);
        };
        switch (s.size) {
            case 1:
                add(1, 1);
                if (Rand(1, 10) < 4) add(1, 1);
                break;
            case 2: add(1, 3); break;
            case 3: add(2, 2), add(1, 3); break;
            case 4: add(2, 2), add(1, 6); break;
            default: break;
        }
    });
}
}  // namespace

void AddPowerupInfo() {
    EndPreviousPowerups();
    // The pickup itself scores under the modifier that was in force before it.
    if (ScoreModifier == 0) Score += 150;
    if (ScoreModifier == 2) Score += 450;
    PowerupInfo& info = PowerupInfo_list.Add();
    info.count = 180, info.x = 32.0f, info.y = 600.0f, info.mode = 1;

    const int r = Rand(1, kEffects);
    if (r <= 7) FireMode = r;
    if (r >= 8 && r <= 10) ShieldType = r - 7, ShieldLife = 255;
    if (r == 11 || r == 12) {
        CurrentPlayerShip = r - 11;
        SetEnertia();
    }
    info.text = kCaptions[r];
    switch (r) {
        case 13: GracePeriod = 100, MoreAsteroids(); break;
        case 14: GracePeriod = 100, MegaAsteroid(); break;
        case 15: GracePeriod = 100, InstaCraft(5, -50); break;
        case 16: GracePeriod = 100, InstaCraft(4, -50); break;
        case 17: GracePeriod = 100, InstaCraft(6, 1040); break;
        case 18: GracePeriod = 100, InstaCraft(7, 1040); break;
        case 19: GracePeriod = 100, InstaCraft(1, -50); break;
        case 20: GracePeriod = 10, TrimEnemies(); break;
        case 21: GracePeriod = 100, SplitTheAtom(); break;
        case 22: ScoreModifier = 1; break;
        case 23: ScoreModifier = 2; break;
        default: break;
    }
}
