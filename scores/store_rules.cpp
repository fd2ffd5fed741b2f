/*
 * Decides what a save may do with the files, whatever system holds them. read_fresh runs the save
 * hook, reads the file's start, parses it and merges this game's entries into a fresh_table.
 * new_table_plan or rewrite_plan then choose from that fresh_table, and keep_damaged_copy names
 * the copy of a damaged file. whole_table and padded_over serve a save that writes over the old
 * file.
 */
#include "scores/store_rules.h"

namespace {

constexpr std::string_view damaged_copy_name = "highscor.sco.damaged";

// .damaged, then .damaged.1 up to .damaged.999.
constexpr int damaged_copy_limit = 1000;

}  // namespace

bool read_fresh(const std::function<bool(std::string&)>& read_start,
                const std::vector<high_score_entry>& made, store_result& result, fresh_table& fresh)
{
    high_score_save_hook();
    // With no reader the file is missing: empty bytes parse as an empty table that is not damaged.
    if (read_start && !read_start(fresh.bytes))
        return false;
    fresh.now = parse_table(fresh.bytes);
    result.read = true;
    result.damaged = fresh.now.damaged;
    fresh.merged = fresh.now.entries;
    // Each entry goes in after the one before, so one that only ties or beats nothing falls off.
    for (const high_score_entry& entry : made)
        insert_entry(fresh.merged, entry);
    return true;
}

new_table_step new_table_plan(const fresh_table& fresh)
{
    // Checked first: a file that is damaged or oversized is still left alone when the entries
    // change nothing.
    if (fresh.merged == fresh.now.entries)
        return new_table_step::nothing;
    if (fresh.now.oversized)
        return new_table_step::refuse;
    return fresh.now.damaged ? new_table_step::copy_then_write : new_table_step::write;
}

rewrite_step rewrite_plan(const fresh_table& fresh)
{
    if (fresh.merged == fresh.now.entries)
        return rewrite_step::nothing;
    return fresh.now.damaged ? rewrite_step::refuse : rewrite_step::write;
}

std::string keep_damaged_copy(const std::function<copy_try(const std::string& name)>& make)
{
    for (int number = 0; number < damaged_copy_limit; ++number) {
        std::string name(damaged_copy_name);
        if (number > 0)
            name += '.' + std::to_string(number);
        // A taken name moves on to the next; a failure of any other kind stops at once with no
        // name.
        const copy_try tried = make(name);
        if (tried == copy_try::made)
            return name;
        if (tried == copy_try::failed)
            return {};
    }
    return {};
}

bool whole_table(std::string_view bytes)
{
    const read_table got = parse_table(bytes);
    // Parsing must give the exact bytes back, so a table with bare line feeds reads whole here but
    // does not count.
    return !got.damaged && table_text(got.entries) == bytes;
}

std::string padded_over(std::string text, std::size_t old_length)
{
    // An old table of 40 bytes under a 30-byte text gets 10 blanks, which a reader takes as
    // trailing white space.
    if (text.size() < old_length)
        text.resize(old_length, ' ');
    return text;
}
