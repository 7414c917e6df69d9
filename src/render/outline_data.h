// Source outlines: n (lines minus one), then n + 1 records of colour word, x1, y1, x2, y2, r, g, b.
#pragma once

#include <cstdint>

extern const int32_t kShipOutline0[];
extern const int32_t kShipOutline1[];
extern const int32_t kAsteroidOutline1[];
extern const int32_t kAsteroidOutline2[];
extern const int32_t kAsteroidOutline3[];
extern const int32_t* const kShapeOutlines[6];   // star, mothership, sentry, small sentry, saucers
