// Powerups entering the field. The floating powerups themselves come with their pickup.
#include "play/play.h"

// A materialising powerup arrives here; until floating powerups exist nothing is placed.
void AddPowerups(int, int) {}
