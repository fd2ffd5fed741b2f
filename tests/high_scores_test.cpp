#include "game_fixture.h"
#include "scores/high_scores.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

void scramble_table() { set_table({{"junk", "junk", "junk"}, {77, 77, 77}}); }

void write_file(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The six lines a good file holds for this table.
std::string good_file(const score_table& wanted)
{
    std::string bytes;
    for (int entry = 0; entry < 3; ++entry)
        bytes += (wanted.names[entry].empty() ? "-" : wanted.names[entry]) + "\r\n" +
                 std::to_string(wanted.scores[entry]) + "\r\n";
    return bytes;
}

// Nothing but the score file is left behind.
void expect_no_leftovers(const fs::path& folder)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename(), "highscor.sco");
}

const score_table empty_table = {{"", "", ""}, {0, 0, 0}};

using high_scores_test = game_test;

TEST_F(high_scores_test, no_file_gives_an_empty_table)
{
    scramble_table();
    load_high_scores();
    expect_table(empty_table);
}

TEST_F(high_scores_test, a_saved_table_reads_back_entry_for_entry)
{
    const score_table tables[] = {
        {{"Ann", "Bob", "Cy"}, {2080, 1040, 104}},
        {{"Ann", "", ""}, {500, 0, 0}},
        {{"", "Bob", ""}, {0, -14, -20}},
        {{"", "", ""}, {0, 0, 0}},
        {{"Max", "Min", "Zero"}, {INT32_MAX, INT32_MIN, 0}},
        {{"\xc3\x89lise",
          "a\x01"
          "b",
          "x"},
         {3, 2, 1}},
    };
    for (const score_table& saved : tables) {
        SCOPED_TRACE(saved.names[0] + "/" + saved.names[1] + "/" + saved.names[2]);
        set_table(saved);
        ASSERT_TRUE(save_high_scores());
        EXPECT_EQ(file_bytes("highscor.sco"), good_file(saved));
        scramble_table();
        load_high_scores();
        expect_table(saved);
    }
    expect_no_leftovers(folder);
}

TEST_F(high_scores_test, file_is_six_lines_ending_in_carriage_return_and_line_feed)
{
    set_table({{"Ann", "Bob", "Cy"}, {2080, 1040, -14}});
    ASSERT_TRUE(save_high_scores());
    EXPECT_EQ(file_bytes("highscor.sco"), "Ann\r\n2080\r\nBob\r\n1040\r\nCy\r\n-14\r\n");

    set_table({{"Ann", "", ""}, {500, 0, 0}});
    ASSERT_TRUE(save_high_scores());
    EXPECT_EQ(file_bytes("highscor.sco"), "Ann\r\n500\r\n-\r\n0\r\n-\r\n0\r\n");
}

// What is in the file, and the table it gives.
struct file_case {
    const char* name;
    std::string bytes;
    score_table loaded;
};

const std::string long_line(100 * 1024, 'x');

const file_case file_cases[] = {
    {"line_feeds_only", "Ann\n2080\nBob\n1040\nCy\n-14\n", {{"Ann", "Bob", "Cy"}, {2080, 1040, -14}}},
    {"no_last_line_end",
     "Ann\r\n2080\r\nBob\r\n1040\r\nCy\r\n104",
     {{"Ann", "Bob", "Cy"}, {2080, 1040, 104}}},
    {"any_white_space_between",
     "  Ann 2080\t\tBob\r\n\r\n1040 Cy\v104 extra words",
     {{"Ann", "Bob", "Cy"}, {2080, 1040, 104}}},
    // Older saves wrote an empty name as an empty line, which a token reader
    // skips: the next number is taken as a name.
    {"empty_lines_of_an_old_save", "Ann\r\n500\r\n\r\n0\r\n\r\n0\r\n", {{"Ann", "0", ""}, {500, 0, 0}}},
    {"missing_lines", "Ann\r\n2080\r\nBob\r\n", {{"Ann", "", ""}, {2080, 0, 0}}},
    {"name_without_its_score", "Ann\r\n2080\r\nBob\r\n1040\r\nCy", {{"Ann", "Bob", ""}, {2080, 1040, 0}}},
    {"word_where_a_number_belongs",
     "Ann\r\n2080\r\nBob\r\nlots\r\nCy\r\n104\r\n",
     {{"Ann", "", ""}, {2080, 0, 0}}},
    {"number_run_into_a_word", "Ann\r\n20x80\r\nBob\r\n1040\r\nCy\r\n104\r\n", {{"", "", ""}, {0, 0, 0}}},
    {"number_beyond_32_bits",
     "Ann\r\n99999999999\r\nBob\r\n1040\r\nCy\r\n104\r\n",
     {{"", "", ""}, {0, 0, 0}}},
    {"number_below_32_bits", "Ann\r\n1\r\nBob\r\n-2147483649\r\n", {{"Ann", "", ""}, {1, 0, 0}}},
    {"line_of_100_kilobytes",
     "Ann\r\n2080\r\n" + long_line + "\r\n1040\r\n",
     {{"Ann", "", ""}, {2080, 0, 0}}},
    {"long_name_is_cut",
     "Ann\r\n2080\r\n" + long_line.substr(0, 40000) + "\r\n1040\r\n",
     {{"Ann", std::string(32, 'x'), ""}, {2080, 1040, 0}}},
    {"control_bytes_in_a_name",
     std::string("\x1b[2J\x07\0b\r\n5\r\n", 12),
     {{std::string("\x1b[2J\x07\0b", 7), "", ""}, {5, 0, 0}}},
    {"control_bytes_for_a_number", "Ann\r\n\x1b[5\r\n", {{"", "", ""}, {0, 0, 0}}},
    {"empty_file", "", {{"", "", ""}, {0, 0, 0}}},
    {"blanks_only", " \r\n\r\n\t", {{"", "", ""}, {0, 0, 0}}},
};

class damaged_file_test : public game_test, public testing::WithParamInterface<file_case> {};

TEST_P(damaged_file_test, keeps_the_entries_it_can_read_and_the_next_save_is_good)
{
    const file_case& damaged = GetParam();
    write_file("highscor.sco", damaged.bytes);
    scramble_table();
    load_high_scores();
    expect_table(damaged.loaded);

    ASSERT_TRUE(save_high_scores());
    EXPECT_EQ(file_bytes("highscor.sco"), good_file(damaged.loaded));
    scramble_table();
    load_high_scores();
    expect_table(damaged.loaded);
}

INSTANTIATE_TEST_SUITE_P(files, damaged_file_test, testing::ValuesIn(file_cases),
                         [](const testing::TestParamInfo<file_case>& param) { return param.param.name; });

TEST_F(high_scores_test, huge_file_is_read_only_at_its_start)
{
    std::string bytes;
    while (bytes.size() < 4 * 1024 * 1024)
        bytes += "Ann 5 ";
    write_file("highscor.sco", bytes);
    load_high_scores();
    expect_table({{"Ann", "Ann", "Ann"}, {5, 5, 5}});
}

TEST_F(high_scores_test, file_cut_at_the_read_limit_does_not_end_in_half_a_number)
{
    // Blanks up to just short of the limit, then a score that runs past it.
    std::string bytes = "Ann 1 Bob 2 Cy";
    bytes.resize(64 * 1024 - 2, ' ');
    bytes += "12345\r\n";
    write_file("highscor.sco", bytes);
    load_high_scores();
    expect_table({{"Ann", "Bob", ""}, {1, 2, 0}});
}

TEST_F(high_scores_test, directory_of_that_name_reads_empty_and_cannot_be_replaced)
{
    fs::create_directory("highscor.sco");
    scramble_table();
    load_high_scores();
    expect_table(empty_table);

    set_table({{"Ann", "Bob", "Cy"}, {3, 2, 1}});
    EXPECT_FALSE(save_high_scores());
    EXPECT_TRUE(fs::is_directory("highscor.sco"));
    expect_no_leftovers(folder);
}

TEST_F(high_scores_test, fifo_of_that_name_does_not_hold_the_game_up)
{
    ASSERT_EQ(::mkfifo("highscor.sco", 0644), 0);
    scramble_table();
    load_high_scores();
    expect_table(empty_table);

    set_table({{"Ann", "Bob", "Cy"}, {3, 2, 1}});
    EXPECT_TRUE(save_high_scores());
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("highscor.sco")));
}

TEST_F(high_scores_test, failed_save_leaves_the_old_file_whole)
{
    const std::string old_file = "Ann\r\n2080\r\nBob\r\n1040\r\nCy\r\n104\r\n";
    write_file("highscor.sco", old_file);
    // The name the new table is written under is already taken.
    const std::string temporary = "highscor.sco." + std::to_string(::getpid());
    fs::create_directory(temporary);
    write_file(fs::path(temporary) / "inside", "x");

    set_table({{"New", "", ""}, {9999, 0, 0}});
    EXPECT_FALSE(save_high_scores());
    EXPECT_EQ(file_bytes("highscor.sco"), old_file);
    EXPECT_TRUE(fs::exists(fs::path(temporary) / "inside"));
}

TEST_F(high_scores_test, unwritable_directory_fails_the_save_and_keeps_the_old_file)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only directory";
    const std::string old_file = "Ann\r\n2080\r\n-\r\n0\r\n-\r\n0\r\n";
    write_file("highscor.sco", old_file);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    set_table({{"New", "", ""}, {9999, 0, 0}});
    const bool saved = save_high_scores();
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_FALSE(saved);
    EXPECT_EQ(file_bytes("highscor.sco"), old_file);
    expect_no_leftovers(folder);
}

TEST_F(high_scores_test, leftover_of_a_dead_run_does_not_stop_the_save)
{
    write_file("highscor.sco." + std::to_string(::getpid()), "half a tab");
    set_table({{"Ann", "", ""}, {5, 0, 0}});
    EXPECT_TRUE(save_high_scores());
    EXPECT_EQ(file_bytes("highscor.sco"), good_file({{"Ann", "", ""}, {5, 0, 0}}));
    expect_no_leftovers(folder);
}

TEST_F(high_scores_test, link_of_that_name_is_replaced_and_its_target_untouched)
{
    const std::string target = "Zed\r\n9\r\nYan\r\n8\r\nXi\r\n7\r\n";
    write_file("other.txt", target);
    fs::create_symlink("other.txt", "highscor.sco");
    load_high_scores();
    expect_table({{"Zed", "Yan", "Xi"}, {9, 8, 7}});

    set_table({{"Ann", "Zed", "Yan"}, {10, 9, 8}});
    ASSERT_TRUE(save_high_scores());
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("highscor.sco")));
    EXPECT_EQ(file_bytes("highscor.sco"), "Ann\r\n10\r\nZed\r\n9\r\nYan\r\n8\r\n");
    EXPECT_EQ(file_bytes("other.txt"), target);
}

TEST(high_score_name, is_cut_to_32_bytes_never_inside_a_character)
{
    struct cut {
        std::string word;
        std::string kept;
    };
    std::string accents;  // "é" sixteen times: 32 bytes
    for (int count = 0; count < 16; ++count)
        accents += "\xc3\xa9";
    const cut cuts[] = {
        {"Ann", "Ann"},
        {"", ""},
        {std::string(32, 'x'), std::string(32, 'x')},
        {std::string(33, 'x'), std::string(32, 'x')},
        {accents, accents},
        {accents + "\xc3\xa9", accents},
        {"a" + accents, "a" + accents.substr(0, 30)},
        {"a" + std::string(30, 'b') + "\xe2\x82\xac", "a" + std::string(30, 'b')},
    };
    for (const cut& expected : cuts)
        EXPECT_EQ(high_score_name(expected.word), expected.kept) << expected.word;
}

}  // namespace
