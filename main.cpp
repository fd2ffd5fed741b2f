#include "console/console.h"
#include "game/run_game.h"

#include <iostream>

int main()
{
    try {
        console_open();
        const int status = run_game();
        console_close();
        return status;
    }
    catch (const console_exit& end) {
        console_close();
        if (!end.message.empty())
            std::cerr << "glyphstorm: " << end.message << std::endl;
        return end.status;
    }
}
