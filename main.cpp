#include "console/console.h"
#include "game/run_game.h"

int main()
{
    console_open();
    return run_game();
}
