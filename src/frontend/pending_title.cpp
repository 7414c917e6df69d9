// TEMPORARY: stands in for the title animation until the title screen's own file is merged.
// This file is removed by that merge.
#include "frontend/frontend.h"

int32_t LogoYfall = -330, YellowSlide = -270, DoMenuParticles = 1;

void ShowLogoAnimation() {}
void ShowVexonLogo(int, int, int, float, int, int) {}
