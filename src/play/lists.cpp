// The object lists of the play records.
#include "play/play.h"

// Holds the single definition of each list that play.h declares, and a reset that empties them
// all.
ObjList<PlayerBullets> PlayerBullets_list;
ObjList<EnemyBullets> EnemyBullets_list;
ObjList<Explosions> Explosions_list;
ObjList<Enemies> Enemies_list;
ObjList<Enemies2> Enemies2_list;
ObjList<Powerups> Powerups_list;
ObjList<PowerupQue> PowerupQue_list;
ObjList<FlyingLines> FlyingLines_list;
ObjList<Bosses> Bosses_list;
ObjList<PowerupInfo> PowerupInfo_list;

void ResetPlayState() {
    // A list added above needs its own line here, or its records survive the reset.
    PlayerBullets_list.Clear();
    EnemyBullets_list.Clear();
    Explosions_list.Clear();
    Enemies_list.Clear();
    Enemies2_list.Clear();
    Powerups_list.Clear();
    PowerupQue_list.Clear();
    FlyingLines_list.Clear();
    Bosses_list.Clear();
    PowerupInfo_list.Clear();
}
