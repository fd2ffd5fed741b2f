#pragma once

#include <string_view>

// The command that opens the manual page wherever the game was started,
// found from where the program itself lies: a build in a checkout names the
// checkout's page by its path (./doc/glyphstorm.6 from the checkout itself),
// an installed game its installed page, by name where man finds it; a game
// that is neither names the README. Where the system does not tell the
// program's own path, the working directory tells whether it is a checkout.
std::string_view manual_command();
