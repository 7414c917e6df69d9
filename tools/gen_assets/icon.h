// The desktop icon made from the ship's outline, in the sizes of the hicolor icon theme.
#pragma once

#include "assets.h"

namespace gen {

constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};
// The outline's larger extent fills this share of the icon's width.
constexpr double kIconFill = 0.72;

// Where the outline lands in an icon of `size` pixels: icon pixel = (cx, cy) + outline * scale,
// the outline's bounding box centred.
struct IconFrame {
    double cx = 0, cy = 0, scale = 1;
};
IconFrame ShipIconFrame(int size);

// RGBA: the ship in glowing lines on a dark rounded tile; outside the tile transparent.
Image ShipIcon(int size);

}  // namespace gen
