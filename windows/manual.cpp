#include "manual.h"

// Windows has no man: the README that comes with the game, in the zip
// beside the .exe, tells how to play.
std::string_view manual_command() { return "README.txt beside glyphstorm.exe"; }
