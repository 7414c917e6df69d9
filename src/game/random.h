// The game's one random generator. Whole numbers a..b include both ends; reals lie in [a, b).
#pragma once

#include <cstdint>

void SeedRnd(uint32_t seed);
int32_t Rand(int32_t a, int32_t b);
float Rnd(float a, float b);
// The generator's whole state: a recorded game starts from it again.
uint64_t RndState();
void SetRndState(uint64_t s);
