/*
 * Tests the high-score table's text format and its helpers. parse_table turns a file's bytes into
 * three name and score entries, plus flags that say whether rewriting would lose something and
 * whether the file is too large. table_text writes a table back as six CR LF lines, and the two
 * functions must round-trip. table_place and insert_entry rank a new score into the table, and
 * cut_name trims a name to a byte limit without splitting a multi-byte character. high_score_name
 * applies the 32-byte limit and the lone-dash rule. Most checks are rows in data tables, so a new
 * case is one more row.
 */
#include "scores/table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace {

// Three empty names with zero scores: what the parser gives when it reads nothing, and what each
// cell it cannot fill falls back to.
const high_score_table empty_table = {{"", "", ""}, {0, 0, 0}};

// A file's bytes, the table they give, whether rewriting the file from that
// table would lose something in it, and whether the file is too large to be
// a table at all.
struct parse_case {
    const char* name;
    std::string bytes;
    high_score_table entries;
    // Set when the bytes hold something that table_text of the parsed entries would not write
    // back, such as trailing words, a cut name or an unreadable number; trailing blanks alone
    // leave it false.
    bool damaged;
    // Set when the bytes run past table_size_limit; the cases show that parsing then keeps only
    // what ends before the limit.
    bool oversized;
};

// A failing case is named by its name, not by its bytes.
void PrintTo(const parse_case& param, std::ostream* out) { *out << param.name; }

// Longer than table_size_limit, as line_of_100_kilobytes shows, while its first 40000 bytes still
// fit and serve as an overlong name.
const std::string long_line(100 * 1024, 'x');
// 255 bytes is the longest name the parser keeps whole; name_of_256_bytes_is_cut shows one more
// byte being dropped.
const std::string name_of_255(255, 'n');

// Each row gives a name, the file's bytes, the expected entries, damaged and oversized. Scores are
// signed 32-bit. A name is one word or an empty line, and a lone '-' stands for an empty name.
// When the file is not in name and score line pairs, it is read word by word, and the first word
// that fails stops the reading; for example, 20x80 leaves the whole table empty.
const parse_case parse_cases[] = {
    {"six_lines",
     "Ann\r\n2080\r\nBob\r\n1040\r\nCy\r\n-14\r\n",
     {{"Ann", "Bob", "Cy"}, {2080, 1040, -14}},
     false,
     false},
    {"line_feeds_only",
     "Ann\n2080\nBob\n1040\nCy\n-14\n",
     {{"Ann", "Bob", "Cy"}, {2080, 1040, -14}},
     false,
     false},
    {"no_last_line_end",
     "Ann\r\n2080\r\nBob\r\n1040\r\nCy\r\n104",
     {{"Ann", "Bob", "Cy"}, {2080, 1040, 104}},
     false,
     false},
    {"any_white_space_between",
     "  Ann 2080\t\tBob\r\n\r\n1040 Cy\v104",
     {{"Ann", "Bob", "Cy"}, {2080, 1040, 104}},
     false,
     false},
    // What an in-place rewrite leaves until it cuts the file short.
    {"blanks_after_the_sixth_line",
     "Ann\r\n2080\r\nBob\r\n1040\r\nCy\r\n104\r\n" + std::string(300, ' '),
     {{"Ann", "Bob", "Cy"}, {2080, 1040, 104}},
     false,
     false},
    {"words_after_the_sixth_line",
     "Ann\r\n2080\r\nBob\r\n1040\r\nCy\r\n104\r\nextra words\r\n",
     {{"Ann", "Bob", "Cy"}, {2080, 1040, 104}},
     true,
     false},
    {"dash_is_an_empty_name", "-\r\n5\r\n-\r\n0\r\n-\r\n0\r\n", {{"", "", ""}, {5, 0, 0}}, false, false},
    {"plus_sign",
     "Ann\r\n+2080\r\nBob\r\n-0\r\nCy\r\n007\r\n",
     {{"Ann", "Bob", "Cy"}, {2080, 0, 7}},
     false,
     false},
    {"sign_without_digits", "Ann\r\n2080\r\nBob\r\n+\r\n", {{"Ann", "", ""}, {2080, 0, 0}}, true, false},
    {"plus_before_minus", "Ann\r\n2080\r\nBob\r\n+-5\r\n", {{"Ann", "", ""}, {2080, 0, 0}}, true, false},
    // Other programs, and older saves, write an empty name as an empty line:
    // the lines in pairs are read as such, never the next number as a name.
    {"empty_name_lines", "Ann\r\n500\r\n\r\n0\r\n\r\n0\r\n", {{"Ann", "", ""}, {500, 0, 0}}, false, false},
    {"every_name_line_empty", "\r\n0\r\n\r\n0\r\n\r\n0\r\n", empty_table, false, false},
    {"last_name_line_empty",
     "Ann\r\n500\r\nBob\r\n300\r\n\r\n0\r\n",
     {{"Ann", "Bob", ""}, {500, 300, 0}},
     false,
     false},
    {"empty_name_lines_with_line_feeds_only_then_blank_lines",
     "\n-7\nBob\n300\n\n-9\n\n \n",
     {{"", "Bob", ""}, {-7, 300, -9}},
     false,
     false},
    {"empty_name_lines_then_words_after_the_sixth_line",
     "\r\n5\r\n\r\n4\r\n\r\n3\r\n\r\nmore\r\n",
     {{"", "", ""}, {5, 4, 3}},
     true,
     false},
    // Not lines in pairs: read word by word, as before.
    {"name_line_of_two_words", "Ann Lee\r\n500\r\n", empty_table, true, false},
    {"empty_line_where_a_score_belongs",
     "Ann\r\n\r\n500\r\nBob\r\n300\r\n",
     {{"Ann", "Bob", ""}, {500, 300, 0}},
     false,
     false},
    {"entries_that_end_early", "Ann\r\n2080\r\n", {{"Ann", "", ""}, {2080, 0, 0}}, false, false},
    {"missing_lines", "Ann\r\n2080\r\nBob\r\n", {{"Ann", "", ""}, {2080, 0, 0}}, true, false},
    {"name_without_its_score",
     "Ann\r\n2080\r\nBob\r\n1040\r\nCy",
     {{"Ann", "Bob", ""}, {2080, 1040, 0}},
     true,
     false},
    {"word_where_a_number_belongs",
     "Ann\r\n2080\r\nBob\r\nlots\r\nCy\r\n104\r\n",
     {{"Ann", "", ""}, {2080, 0, 0}},
     true,
     false},
    {"number_run_into_a_word", "Ann\r\n20x80\r\nBob\r\n1040\r\nCy\r\n104\r\n", empty_table, true, false},
    {"number_beyond_32_bits", "Ann\r\n99999999999\r\nBob\r\n1040\r\nCy\r\n104\r\n", empty_table, true, false},
    {"number_below_32_bits", "Ann\r\n1\r\nBob\r\n-2147483649\r\n", {{"Ann", "", ""}, {1, 0, 0}}, true, false},
    {"extreme_numbers",
     "Max\r\n2147483647\r\nMin\r\n-2147483648\r\nCy\r\n0\r\n",
     {{"Max", "Min", "Cy"}, {INT32_MAX, INT32_MIN, 0}},
     false,
     false},
    {"name_of_40_bytes",
     "Ann\r\n2080\r\n" + std::string(40, 'x') + "\r\n1040\r\n",
     {{"Ann", std::string(40, 'x'), ""}, {2080, 1040, 0}},
     false,
     false},
    {"names_of_255_bytes",
     name_of_255 + "\r\n3\r\n" + name_of_255 + "\r\n2\r\n" + name_of_255 + "\r\n1\r\n",
     {{name_of_255, name_of_255, name_of_255}, {3, 2, 1}},
     false,
     false},
    {"name_of_256_bytes_is_cut",
     "Ann\r\n2080\r\n" + name_of_255 + "m\r\n1040\r\n",
     {{"Ann", name_of_255, ""}, {2080, 1040, 0}},
     true,
     false},
    {"long_name_is_cut",
     "Ann\r\n2080\r\n" + long_line.substr(0, 40000) + "\r\n1040\r\n",
     {{"Ann", std::string(255, 'x'), ""}, {2080, 1040, 0}},
     true,
     false},
    // Cut at the size limit, the name line would end halfway; it is not read.
    {"line_of_100_kilobytes",
     "Ann\r\n2080\r\n" + long_line + "\r\n1040\r\n",
     {{"Ann", "", ""}, {2080, 0, 0}},
     true,
     true},
    {"table_then_blanks_to_the_size_limit",
     "Ann 1 Bob 2 Cy 3" + std::string(table_size_limit - 16, ' '),
     {{"Ann", "Bob", "Cy"}, {1, 2, 3}},
     false,
     false},
    {"table_then_blanks_past_the_size_limit",
     "Ann 1 Bob 2 Cy 3" + std::string(table_size_limit - 15, ' '),
     {{"Ann", "Bob", "Cy"}, {1, 2, 3}},
     true,
     true},
    // Blanks up to just short of the limit, then a score that runs past it.
    {"number_cut_at_the_size_limit",
     "Ann 1 Bob 2 Cy" + std::string(table_size_limit - 16, ' ') + "12345\r\n",
     {{"Ann", "Bob", ""}, {1, 2, 0}},
     true,
     true},
    {"control_bytes_in_a_name",
     std::string("\x1b[2J\x07\0b\r\n5\r\n", 12),
     {{std::string("\x1b[2J\x07\0b", 7), "", ""}, {5, 0, 0}},
     false,
     false},
    {"control_bytes_for_a_number", "Ann\r\n\x1b[5\r\n", empty_table, true, false},
    {"empty_file", "", empty_table, false, false},
    {"blanks_only", " \r\n\r\n\t", empty_table, false, false},
};

class parse_test : public testing::TestWithParam<parse_case> {};

TEST_P(parse_test, gives_the_entries_it_can_read_and_tells_what_a_rewrite_would_lose)
{
    const parse_case& file = GetParam();
    // The whole file goes in as one string, and each field of the answer is compared, so a case
    // states both what was recovered and what was lost.
    const read_table got = parse_table(file.bytes);
    EXPECT_EQ(got.entries, file.entries);
    EXPECT_EQ(got.damaged, file.damaged);
    EXPECT_EQ(got.oversized, file.oversized);
}

// The row name becomes the test name, so each one must be unique and contain only letters, digits
// and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(files, parse_test, testing::ValuesIn(parse_cases),
                         [](const testing::TestParamInfo<parse_case>& param) { return param.param.name; });

TEST(table_text, is_six_lines_ending_in_carriage_return_and_line_feed)
{
    // Each entry is written as a name line then a score line, each ended by CR LF, in table order.
    EXPECT_EQ(table_text({{"Ann", "Bob", "Cy"}, {2080, 1040, -14}}),
              "Ann\r\n2080\r\nBob\r\n1040\r\nCy\r\n-14\r\n");
    // An empty name is written as '-', so no name line is ever empty; the parser reads a lone '-'
    // back as empty.
    EXPECT_EQ(table_text({{"Ann", "", ""}, {500, 0, 0}}), "Ann\r\n500\r\n-\r\n0\r\n-\r\n0\r\n");
    // Blanks and line-end bytes inside a name each become '_', so the CR LF in the second name
    // gives two underscores and every name stays a single word.
    EXPECT_EQ(table_text({{"a b\tc", "d\r\ne", "f"}, {3, 2, 1}}), "a_b_c\r\n3\r\nd__e\r\n2\r\nf\r\n1\r\n");
}

TEST(table_text, reads_back_entry_for_entry)
{
    // None of these names holds a blank, which table_text would replace and which would spoil the
    // read-back. Non-ASCII bytes, a NUL byte, empty names and both 32-bit extremes must all come
    // back unchanged.
    const high_score_table tables[] = {
        {{"Ann", "Bob", "Cy"}, {2080, 1040, 104}},
        {{"", "Bob", ""}, {0, -14, -20}},
        {{"", "", ""}, {0, 0, 0}},
        {{"Max", "Zero", ""}, {INT32_MAX, 0, INT32_MIN}},
        {{"\xc3\x89lise", std::string("a\x01\0b", 4), "x"}, {3, 2, 1}},
        {{name_of_255, name_of_255, name_of_255}, {INT32_MIN, INT32_MIN, INT32_MIN}},
    };
    for (const high_score_table& saved : tables) {
        const read_table got = parse_table(table_text(saved));
        // The written text is the failure message, so a mismatch shows exactly what was parsed.
        EXPECT_EQ(got.entries, saved) << table_text(saved);
        EXPECT_FALSE(got.damaged) << table_text(saved);
    }
}

TEST(table_text, of_the_largest_table_is_far_inside_the_size_limit)
{
    // Three names of the longest length the parser keeps, with the widest 32-bit scores (11
    // characters each), still have to make fewer than 1024 bytes of text.
    const high_score_table largest = {{name_of_255, name_of_255, name_of_255},
                                      {INT32_MIN, INT32_MIN, INT32_MIN}};
    EXPECT_LT(table_text(largest).size(), 1024u);
}

// The table, the entry, and the table once it is in.
struct insert_case {
    const char* name;
    high_score_table before;
    high_score_entry made;
    // The index the score would take, from 0 to 2, or 3 when the score stays out of the table.
    int place;
    high_score_table after;
};

// Scores run from highest to lowest, and the cases below test 600, 400, 101, 300 and 100 against
// them.
const high_score_table ranked = {{"A", "B", "C"}, {500, 300, 100}};

const insert_case insert_cases[] = {
    {"first", ranked, {"Dee", 600}, 0, {{"Dee", "A", "B"}, {600, 500, 300}}},
    {"second", ranked, {"Dee", 400}, 1, {{"A", "Dee", "B"}, {500, 400, 300}}},
    {"third", ranked, {"Dee", 101}, 2, {{"A", "B", "Dee"}, {500, 300, 101}}},
    {"tie_goes_below", ranked, {"Dee", 300}, 2, {{"A", "B", "Dee"}, {500, 300, 300}}},
    {"tie_with_the_last_is_out", ranked, {"Dee", 100}, 3, {{"A", "B", "C"}, {500, 300, 100}}},
    {"below_all_is_out", ranked, {"Dee", INT32_MIN}, 3, {{"A", "B", "C"}, {500, 300, 100}}},
    {"lowest_table_takes_the_least_but_one",
     {{"", "", ""}, {INT32_MIN, INT32_MIN, INT32_MIN}},
     {"Dee", INT32_MIN + 1},
     0,
     {{"Dee", "", ""}, {INT32_MIN + 1, INT32_MIN, INT32_MIN}}},
};

TEST(insert_entry, takes_the_first_place_it_beats_and_drops_the_last)
{
    for (const insert_case& entry : insert_cases) {
        SCOPED_TRACE(entry.name);
        // A tie ranks below the score it ties, so 300 against 500, 300, 100 lands at index 2 and
        // pushes 100 out, while 100 ties the last entry and stays out with place 3.
        EXPECT_EQ(table_place(entry.before, entry.made.score), entry.place);
        high_score_table table = entry.before;
        insert_entry(table, entry.made);
        EXPECT_EQ(table, entry.after);
    }
}

// A word, and what a limit keeps of it.
struct cut {
    std::string word;
    std::size_t limit;
    std::string kept;
};

// Repeats piece count times, and a count of zero or less gives an empty string.
std::string times(int count, const std::string& piece)
{
    std::string text;
    for (int done = 0; done < count; ++done)
        text += piece;
    return text;
}

// A two-byte, a three-byte and a four-byte UTF-8 sequence, used to put a cut inside a character.
const std::string e_acute = "\xc3\xa9";
const std::string euro = "\xe2\x82\xac";
const std::string clef = "\xf0\x9d\x84\x9e";

TEST(cut_name, never_cuts_inside_a_character_and_counts_a_stray_byte_as_one)
{
    // A cut keeps at most limit bytes and backs off to the start of any character it would split.
    // With 'a' and sixteen two-byte characters (33 bytes) at limit 32, the 32nd byte is the first
    // half of the sixteenth character, so fifteen are kept, which is 31 bytes.
    const cut cuts[] = {
        {"Ann", 32, "Ann"},
        {"", 32, ""},
        {std::string(32, 'x'), 32, std::string(32, 'x')},
        {std::string(33, 'x'), 32, std::string(32, 'x')},
        {times(16, e_acute), 32, times(16, e_acute)},
        {times(17, e_acute), 32, times(16, e_acute)},
        {"a" + times(16, e_acute), 32, "a" + times(15, e_acute)},
        {"a" + std::string(30, 'b') + euro, 32, "a" + std::string(30, 'b')},
        {"ab" + euro + euro, 7, "ab" + euro},
        {std::string(29, 'a') + clef, 32, std::string(29, 'a')},
        {std::string(28, 'a') + clef + "z", 32, std::string(28, 'a') + clef},
        // Bytes that begin no whole character are cut like any other.
        {"ab" + std::string(40, '\xbb'), 32, "ab" + std::string(30, '\xbb')},
        {std::string(31, 'a') + "\xc3" + "b", 32, std::string(31, 'a') + "\xc3"},
        {std::string(31, 'a') + "\xe2\x82" + "b", 32, std::string(31, 'a') + "\xe2"},
        {std::string(40, '\xff'), 32, std::string(32, '\xff')},
        // An overlong form and a surrogate are no characters, as the console
        // sees it: their bytes are stray ones, and a cut may fall between them.
        {std::string(31, 'a') + "\xc0\xaf", 32, std::string(31, 'a') + "\xc0"},
        {std::string(30, 'a') + "\xed\xa0\x80", 32, std::string(30, 'a') + "\xed\xa0"},
        {std::string(29, 'a') + "\xf0\x82\x82\xac", 32, std::string(29, 'a') + "\xf0\x82\x82"},
        {std::string(300, 'n'), 255, std::string(255, 'n')},
    };
    for (const cut& expected : cuts)
        EXPECT_EQ(cut_name(expected.word, expected.limit), expected.kept) << expected.word;
}

TEST(high_score_name, is_cut_to_32_bytes_and_a_lone_dash_is_empty)
{
    struct typed {
        std::string word;
        std::string kept;
    };
    // A lone '-' is the file's mark for an empty name, so it becomes empty, while longer names
    // that start with '-' are kept as typed.
    const typed names[] = {
        {"Ann", "Ann"},
        {std::string(50, 'n'), std::string(32, 'n')},
        {"ab" + std::string(40, '\xbb'), "ab" + std::string(30, '\xbb')},
        {"-", ""},
        {"--", "--"},
        {"-x", "-x"},
    };
    for (const typed& expected : names)
        EXPECT_EQ(high_score_name(expected.word), expected.kept) << expected.word;
}

}  // namespace
