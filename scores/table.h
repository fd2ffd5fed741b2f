#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The high-score table as the file holds it, with no file in sight: bytes
// in, entries out, and the rules for ranking and for names.

// The largest table the game writes takes under a kilobyte; a file far
// larger is not a table, and is never written over.
inline constexpr std::size_t table_size_limit = 64 * 1024;

// What the game keeps of a name typed at game over.
inline constexpr std::size_t typed_name_limit = 32;

// A name the file holds may be longer, as earlier games and hands wrote
// them; this keeps any table well inside the size limit.
inline constexpr std::size_t stored_name_limit = 255;

struct high_score_table {
    std::string names[3];
    std::int32_t scores[3];

    bool operator==(const high_score_table&) const = default;
};

struct high_score_entry {
    std::string name;
    std::int32_t score;
};

// What a file's bytes give.
struct read_table {
    high_score_table entries;  // empty entries (an empty name and 0) from the first that cannot be read
    bool damaged;              // rewriting the file from `entries` would lose something in it
    bool oversized;            // not a table at all: never to be written over
};

// `bytes` is the start of the file: at most one byte past the size limit,
// which is enough to tell that the file is too large. A file whose lines
// are name and score lines in pairs is read line by line, so an empty name
// line is an empty name; any other is read word by word, as any white
// space between the six values does.
read_table parse_table(std::string_view bytes);

// Six lines, each ending in a carriage return and a line feed. An empty name
// is written "-", and a blank inside a name "_", so every token reader finds
// the numbers where they belong.
std::string table_text(const high_score_table& table);

// The place `score` would take: the first entry it beats, or 3 when it beats
// none. An equal score does not displace an entry.
int table_place(const high_score_table& table, std::int32_t score);

// Puts the entry at its place, moving those below down by one (the last falls
// off). Does nothing when it beats no entry.
void insert_entry(high_score_table& table, const high_score_entry& made);

// At most `limit` bytes of `word`, never cut inside a UTF-8 character. A byte
// that does not begin a whole character counts as a character of its own.
std::string cut_name(std::string_view word, std::size_t limit);

// A name typed at game over as the table keeps it: cut to 32 bytes, and a
// lone "-", which the file reads back as an empty name, empty already.
std::string high_score_name(std::string_view word);
