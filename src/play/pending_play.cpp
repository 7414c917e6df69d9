// TEMPORARY placeholders so the menu's demonstration field links until the powerup drift and
// pickup are merged in. Delete this file when the real ones arrive.
void PowerupAsteroidCollission() {}
void DrawAndCollisionPlayerAndPowerups(int) {}
