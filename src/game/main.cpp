// Zerov Vexon: the program entry. It takes no arguments.
#include "game/game.h"
#include "platform/platform.h"

int main() {
    plat::UseSdlBackend();
    const int status = RunProgram();
    plat::Shutdown();
    return status;
}
