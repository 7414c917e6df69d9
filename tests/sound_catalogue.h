// The sounds the game loads at start-up, in their order, as the sound tests expect them:
// resource path, the name callers write, the name it is filed under, and whether it loops.
#pragma once

struct CatalogueEntry {
    const char* path;
    const char* name;
    const char* fx;
    int loop;
};

inline const CatalogueEntry kCatalogue[24] = {
    {"res\\exp1.ogg", "exp1", "exp1", 0},
    {"res\\exp2.ogg", "exp2", "exp2", 0},
    {"res\\exp3.ogg", "exp3", "exp3", 0},
    {"res\\exp4.ogg", "exp4", "exp4", 0},
    {"res\\exp5.ogg", "exp5", "exp5", 0},
    {"res\\exp6.ogg", "exp6", "exp6", 0},
    {"res\\ufodie1.ogg", "ufodie1", "ufodie1", 0},
    {"res\\ufodie2.ogg", "ufodie2", "ufodie2", 0},
    {"res\\MotherSentryDie.ogg", "MotherSentryDie", "mothersentrydie", 0},
    {"res\\MothershipDie.ogg", "MothershipDie", "mothershipdie", 0},
    {"res\\LevelStart.ogg", "LevelStart", "levelstart", 0},
    {"res\\BonusShip.ogg", "BonusShip", "bonusship", 0},
    {"res\\DingSND.ogg", "DingSND", "dingsnd", 0},
    {"res\\Explosion1.ogg", "Explosion1", "explosion1", 0},
    {"res\\Glass1SND.ogg", "Glass1SND", "glass1snd", 0},
    {"res\\UfoFire.ogg", "UfoFire", "ufofire", 0},
    {"res\\PowerupSND.ogg", "PowerupSND", "powerupsnd", 0},
    {"res\\ShieldHit.ogg", "ShieldHit", "shieldhit", 0},
    {"res\\player_thrust.ogg", "player_thrust", "player_thrust", 0},
    {"res\\player_shoot.ogg", "player_shoot", "player_shoot", 0},
    {"res\\SaucerSND-loop.ogg", "SaucerSND-loop", "saucersnd-loop", 1},
    {"res\\MotherSND-loop.ogg", "MotherSND-loop", "mothersnd-loop", 1},
    {"res\\slide1.ogg", "slide1", "slide1", 0},
    {"res\\slide2.ogg", "slide2", "slide2", 0},
};
