// The program's hub. Until the title and menu screens exist it runs a single game.
#include "frontend/frontend.h"
#include "game/game.h"
#include "platform/platform.h"

void MainMenu() {
    plat::FlushKeys();
    Cleartypes(1);
    ResetGame(0);
    MainGame();
}
