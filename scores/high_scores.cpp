#include "scores/high_scores.h"

#include "game/game.h"
#include "scores/store.h"
#include "scores/table.h"

#include <vector>

high_score_file_state high_score_file{};

namespace {

// What this game has entered since the table was loaded, in order.
std::vector<high_score_entry> new_entries;

high_score_table table_in_settings()
{
    high_score_table held;
    for (int place = 0; place < 3; ++place) {
        held.names[place] = settings.high_names[place];
        held.scores[place] = settings.high_scores[place];
    }
    return held;
}

void put_in_settings(const high_score_table& shown)
{
    for (int place = 0; place < 3; ++place) {
        settings.high_names[place] = shown.names[place];
        settings.high_scores[place] = shown.scores[place];
    }
}

}  // namespace

void load_high_scores()
{
    new_entries.clear();
    const store_loaded got = store_load();
    high_score_file = {got.table.damaged, {}, got.unreadable, {}, {}};
    if (!got.unreadable.empty())
        high_score_file.path = store_table_path();
    put_in_settings(got.table.entries);
}

int high_score_place(std::int32_t score) { return table_place(table_in_settings(), score); }

void enter_high_score(const std::string& name, std::int32_t score)
{
    const high_score_entry made{name, score};
    high_score_table held = table_in_settings();
    if (table_place(held, score) == 3)
        return;
    insert_entry(held, made);
    put_in_settings(held);
    new_entries.push_back(made);
}

bool save_high_scores()
{
    if (new_entries.empty())
        return true;
    const store_result done = store_save(new_entries);
    if (done.read)
        high_score_file.damaged = done.damaged;
    if (!done.damaged_copy.empty())
        high_score_file.damaged_copy = done.damaged_copy;
    // What the save found tells of the file now; a failure says why once.
    high_score_file.unreadable.clear();
    high_score_file.unsaved = done.failure;
    if (!done.saved) {
        high_score_file.path = store_table_path();
        return false;
    }
    put_in_settings(done.entries);
    // The file holds them now; a second save must not place them again.
    new_entries.clear();
    return true;
}
