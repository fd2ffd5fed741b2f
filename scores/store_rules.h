#pragma once

#include "scores/store.h"
#include "scores/table.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// What a save does with the files, whatever system holds them: which
// files, what it reads under the locks, and what it then may write. Each
// system's store makes the calls.

constexpr const char* table_file_name = "highscor.sco";

// Beside the table: a lock on the table itself would be lost when the new
// file takes its place.
constexpr const char* lock_file_name = "highscor.sco.lock";

// Written only under the lock, so one name serves every game; what a game
// killed in a save left there is simply written over.
constexpr const char* temporary_file_name = "highscor.sco.tmp";

// Why a save failed, where the system gives no reason of its own. A
// reason reads as the system's do: capitalised, with no full stop.
constexpr const char* not_a_file_reason = "Not a regular file";
constexpr const char* lock_not_a_file_reason = "highscor.sco.lock is not a regular file";
constexpr const char* too_large_reason = "It is too large to be a high-score table";
constexpr const char* damaged_in_place_reason = "It is damaged, and this folder takes no copy of it";
constexpr const char* no_copy_name_reason = "Every name for a copy of the damaged file is taken";
constexpr const char* kept_replaced_reason = "Other games kept replacing it";

// The table as the file holds it now, read afresh under the locks, and the
// table this game's entries make of it.
struct fresh_table {
    std::string bytes;
    read_table now;
    high_score_table merged;
};

// Runs the save hook, then `read_start` (none: the file is missing) for the
// start of the file, and tells `result` what it held. False when the read
// failed.
bool read_fresh(const std::function<bool(std::string&)>& read_start,
                const std::vector<high_score_entry>& made, store_result& result, fresh_table& fresh);

// What a save that writes a new table does with what it read.
enum class new_table_step {
    nothing,          // the entries change nothing: saved as it is
    refuse,           // larger than a table: no table is written over it
    copy_then_write,  // damaged: its bytes are kept first
    write,
};
new_table_step new_table_plan(const fresh_table& fresh);

// What a save that may only write over the old file does with what it
// read. No copy can be kept in such a directory, so a damaged file stays as
// it is; one larger than a table counts as damaged.
enum class rewrite_step { nothing, refuse, write };
rewrite_step rewrite_plan(const fresh_table& fresh);

// The answer of one try to make a copy under a name.
enum class copy_try { made, name_taken, failed };

// The damaged file's bytes, under the first free name of
// highscor.sco.damaged, .damaged.1, .damaged.2 and on up to .damaged.999,
// never over an earlier copy; `make` tries one name. The name, or empty
// when no copy could be made.
std::string keep_damaged_copy(const std::function<copy_try(const std::string& name)>& make);

// Whether `bytes` are a table exactly as a save writes one: a new table
// that a save killed in its last step left whole.
bool whole_table(std::string_view bytes);

// `text` padded with blanks to the file's old length: written over the old
// table first, then cut, so that a game killed at any step leaves a table
// that reads whole.
std::string padded_over(std::string text, std::size_t old_length);
