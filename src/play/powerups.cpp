// Powerups entering the field. Their drift, drawing and pickup come with the powerup queue.
#include "game/random.h"
#include "play/play.h"

void AddPowerups(int x, int y) {
    Powerups& p = Powerups_list.Add();
    p.x = float(x), p.y = float(y);
    p.PowerupAngle1 = float(Rand(0, 359));
    p.PowerupAngle2 = float(Rand(0, 359));
    p.maxspeed = 12.0f, p.friction = 0.02f;
    p.xacceleration = 0.4f, p.yaccelerationu = 0.4f, p.yaccelerationd = 0.2f;
    p.turnacceleration = 1.5f, p.turnfriction = 0.5f, p.turnmax = 5.0f;
}
