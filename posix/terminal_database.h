#pragma once

#include <optional>

// How many colours the system's terminal database gives the terminal named
// `term`, read on the terminal `fd`; -1 when its entry names none. Nothing
// where the database has no entry for the name, or where the game was built
// without a database (on Windows, say). Never prints and never fails.
std::optional<int> database_colours(const char* term, int fd);
