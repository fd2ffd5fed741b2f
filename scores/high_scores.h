#pragma once

#include <cstdint>
#include <string>

// The three best scores, kept in "highscor.sco" in the working directory.

// What the game last found in the file, for the screens to tell.
struct high_score_file_state {
    bool damaged;              // rewriting it from the table would lose something in it
    std::string damaged_copy;  // where a save kept the damaged file's bytes; empty when none
    std::string unreadable;    // why the load could not read it; empty when it did, or found none
    std::string unsaved;       // why the last save failed; empty when it did not
    std::string path;          // the file's full path, when one of the two above is told
};

extern high_score_file_state high_score_file;

// Never fails: a missing, damaged or unreadable file gives empty entries (an
// empty name and 0) from the first entry that cannot be read. Forgets the
// entries a previous game made.
void load_high_scores();

// The place `score` would take: the first entry it beats, or 3 when it beats
// none. An equal score does not displace an entry.
int high_score_place(std::int32_t score);

// Puts the entry at its place, moving those below down by one (the last falls
// off), and keeps it for the save. Does nothing when it beats no entry.
void enter_high_score(const std::string& name, std::int32_t score);

// Places the entries this game made since the load (or the last good save)
// into the table as the file holds it now, so a game that saved meanwhile
// keeps its own, writes that table and puts it in `settings`. Touches
// nothing when there is no such entry. Returns false when the table could
// not be written; the old file is then left as it was, and `settings` keeps
// this game's table.
bool save_high_scores();
