#pragma once

#include <string_view>

// The command that opens the manual page from where the game was started:
// the checkout's own page when it stands in the working directory, as it
// does where the README's first command leaves a new player, and the
// installed one everywhere else.
std::string_view manual_command();
