#include "manual.h"

// Windows has no man: the README that comes with the game tells how to play.
std::string_view manual_command() { return "README.md"; }
