// Saucers and motherships entering the field: the wave-dependent spawn clock, the making
// of a new craft, and the two looping hums that go with them.
#include "audio/sound.h"
#include "game/random.h"
#include "game/state.h"
#include "play/play.h"

namespace {
// Rows 15..19 of the spawn table: the kind and the side it enters from.
struct SpawnRow {
    int kind, x;
};
constexpr SpawnRow kSpawnRows[5] = {{5, -50}, {4, -50}, {6, 1040}, {7, 1040}, {1, -50}};
}  // namespace

void SpawnBossFromTable(int number) {
    if (number < kFirstSpawnNumber || number > kLastSpawnNumber) return;
    const SpawnRow& row = kSpawnRows[number - kFirstSpawnNumber];
    AddBoss(row.kind, row.x, Rand(100, 667), 0);
}

void UFOlogic() {
    TimeSinceLastUFO += 1;
    TimeSinceLastUFOloft = 1000 - 50 * Wave;
    if (TimeSinceLastUFOloft < 500) TimeSinceLastUFOloft = 500;
    if (TimeSinceLastUFO >= TimeSinceLastUFOloft) {
        TimeSinceLastUFO = 0;
        SpawnBossFromTable(Rand(kFirstSpawnNumber, kLastSpawnNumber));
    }
}

void AddBoss(int kind, int x, int y, int angle) {
    if (IntermissionCounter != 0) return;
    Bosses& b = Bosses_list.Add();
    b.X = float(x), b.Y = float(y), b.Angle = float(angle), b.WhichOne = kind;
    b.NoshootGrace = 100 - 3 * Wave;
    if (kind == 1) b.xspeed = Rnd(2.0f, 4.0f);
    if (SoundON == 1 && kind == 1 && Sound::IsPlaying("MotherSND-loop") == 0) Sound::Play("MotherSND-loop");
    if (SoundON == 1 && kind > 3 && Sound::IsPlaying("SaucerSND-loop") == 0) Sound::Play("SaucerSND-loop");
}

void StopSaucerSound() {
    if (SoundON == 1 && Sound::IsPlaying("SaucerSND-loop") == 1) Sound::Stop("SaucerSND-loop");
}

void StopMothershipSound() {
    if (SoundON == 1 && Sound::IsPlaying("MotherSND-loop") == 1) Sound::Stop("MotherSND-loop");
}
