// The game's one random generator (a 64-bit permuted congruential generator, PCG-XSH-RR).
#include "game/random.h"

namespace {
uint64_t state = 0x853c49e6748fea9bULL;
const uint64_t kInc = 0xda3e39cb94b95bdbULL;

uint32_t Next() {
    uint64_t old = state;
    state = old * 6364136223846793005ULL + kInc;
    uint32_t xorshifted = uint32_t(((old >> 18u) ^ old) >> 27u);
    uint32_t rot = uint32_t(old >> 59u);
    return (xorshifted >> rot) | (xorshifted << ((32 - rot) & 31));
}
}  // namespace

void SeedRnd(uint32_t seed) {
    state = 0;
    Next();
    state += seed;
    Next();
}

int32_t Rand(int32_t a, int32_t b) {
    if (b < a) {
        int32_t t = a;
        a = b;
        b = t;
    }
    uint64_t span = uint64_t(int64_t(b) - int64_t(a)) + 1;
    // Unbiased: reject the top sliver that would favour small results.
    uint64_t limit = (uint64_t(1) << 32) - ((uint64_t(1) << 32) % span);
    uint64_t r;
    do r = Next();
    while (r >= limit);
    return int32_t(int64_t(a) + int64_t(r % span));
}

float Rnd(float a, float b) {
    float u = float(Next() >> 8) * (1.0f / 16777216.0f);  // [0, 1) in 24-bit steps
    float r = a + (b - a) * u;
    return r < b ? r : a;
}

uint64_t RndState() { return state; }
void SetRndState(uint64_t s) { state = s; }
