#pragma once

#include "scores/table.h"

#include <string>
#include <vector>

// The high-score table on disk: "highscor.sco" in the working directory,
// its lock "highscor.sco.lock", the new table's "highscor.sco.tmp", and the
// copies of damaged files, "highscor.sco.damaged" and on. No other file is
// ever written or removed.

struct store_loaded {
    read_table table;
    std::string unreadable;  // why the file could not be read; empty when it was, or is missing
};

// The table the file holds now. Never fails: a missing, unreadable or
// irregular file reads as an empty table.
store_loaded store_load();

struct store_result {
    bool saved;
    bool read;                 // the save read the file, so `damaged` tells of it
    bool damaged;              // the file as the save found it
    std::string damaged_copy;  // where its bytes were kept; empty when none
    high_score_table entries;  // the table the file holds once saved
    std::string failure;       // why it was not saved: the system's words, or the game's own
};

// Places `made`, in order, into the table as the file holds it now, so the
// records of a game that saved meanwhile stay, and writes that table. Writes
// nothing when the entries change nothing, and never writes over a file that
// is larger than a table or not a regular file. A failed save leaves the
// file as it was.
store_result store_save(const std::vector<high_score_entry>& made);

// The table's full path, as the player would look for it.
std::string store_table_path();

// Called once a save holds its locks, with the signals that would end the
// game held, before it reads the table. The game's does nothing; the tests
// link their own, to hold two games' saves side by side or to end one.
void high_score_save_hook();
