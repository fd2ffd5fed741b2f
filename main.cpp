#include "console/console.h"
#include "game/run_game.h"
#include "manual.h"

#include <iostream>
#include <string>
#include <string_view>

namespace {

// Ends with the way to the manual, which depends on where the game runs: the
// same words as the title's.
constexpr std::string_view usage = R"(Usage: glyphstorm [-h | --help | -V | --version]

A text-mode arcade shooter for one or two players on a terminal of at least
80x24. Shoot the enemies drifting down the field before they reach your ship.
Run it without arguments to play.

Keys during play:
  Left, Right   player 1 moves             a, d   player 2 moves
  Up            player 1 fires             w      player 2 fires
  Down          player 1 stops             s      player 2 stops
  p             pause; the next key resumes play and counts as a command
  q             end the game

Options:
  -h, --help     show this help and exit
  -V, --version  show the version and exit

The three best scores are kept in highscor.sco in the directory the game is
started from. The desktop menu starts it in $XDG_DATA_HOME/glyphstorm/
(~/.local/share/glyphstorm/ by default), made on first use.
How to play: )";

// The version, then who holds the copyright and under which licence, as
// GNU programs tell it.
constexpr std::string_view version = "glyphstorm " GLYPHSTORM_VERSION R"(
Copyright (c) 2026 the Glyphstorm developers
License MIT: <https://opensource.org/licenses/MIT>
This is free software: you are free to change and redistribute it.
There is NO WARRANTY, to the extent permitted by law.
)";

// Printable ASCII is shown as typed and every other byte as \xHH, so no
// byte of an argument reaches the terminal as a control.
std::string shown(std::string_view argument)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (const char c : argument) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text += c;
        }
        else {
            text += "\\x";
            text += hex[byte >> 4];
            text += hex[byte & 0xF];
        }
    }
    return text;
}

// Writes `text` to standard output; 0, or 1 when it could not be written.
int print(std::string_view text)
{
    if (std::cout << text << std::flush)
        return 0;
    std::cerr << "glyphstorm: cannot write to standard output\n";
    return 1;
}

}  // namespace

// Options are answered before the console opens, so they need no terminal.
int main(int argc, char* argv[])
{
    for (int n = 1; n < argc; ++n) {
        const std::string_view argument = argv[n];
        if (argument != "-h" && argument != "--help" && argument != "-V" && argument != "--version") {
            std::cerr << "glyphstorm: unknown argument '" << shown(argument) << "'; try glyphstorm --help\n";
            return 2;
        }
    }
    if (argc > 1) {
        const std::string_view first = argv[1];
        if (first == "-h" || first == "--help")
            return print(std::string(usage) + std::string(manual_command()) + '\n');
        return print(version);
    }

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
