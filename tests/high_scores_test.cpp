#include "child_process.h"
#include "game_fixture.h"
#include "scores/high_scores.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

void scramble_table() { set_table({{"junk", "junk", "junk"}, {77, 77, 77}}); }

void write_file(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string good_file(const score_table& wanted) { return table_file(wanted); }

// Nothing but the score file and its lock is left behind.
void expect_no_leftovers(const fs::path& folder)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        EXPECT_TRUE(entry.path().filename() == "highscor.sco" ||
                    entry.path().filename() == "highscor.sco.lock")
            << entry.path().filename();
}

// A game saves only the entries it made, so a table is written by entering
// it, best first, over a file of the lowest scores there are.
void save_table(const score_table& wanted)
{
    start_from_table({{"", "", ""}, {INT32_MIN, INT32_MIN, INT32_MIN}});
    for (int entry = 0; entry < 3; ++entry)
        enter_high_score(wanted.names[entry], wanted.scores[entry]);
    expect_table(wanted);
    ASSERT_TRUE(save_high_scores());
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
        {{"Max", "Zero", ""}, {INT32_MAX, 0, INT32_MIN}},
        {{"\xc3\x89lise",
          "a\x01"
          "b",
          "x"},
         {3, 2, 1}},
    };
    for (const score_table& saved : tables) {
        SCOPED_TRACE(saved.names[0] + "/" + saved.names[1] + "/" + saved.names[2]);
        save_table(saved);
        EXPECT_EQ(file_bytes("highscor.sco"), good_file(saved));
        scramble_table();
        load_high_scores();
        expect_table(saved);
    }
    expect_no_leftovers(folder);
}

TEST_F(high_scores_test, file_is_six_lines_ending_in_carriage_return_and_line_feed)
{
    save_table({{"Ann", "Bob", "Cy"}, {2080, 1040, -14}});
    EXPECT_EQ(file_bytes("highscor.sco"), "Ann\r\n2080\r\nBob\r\n1040\r\nCy\r\n-14\r\n");

    save_table({{"Ann", "", ""}, {500, 0, 0}});
    EXPECT_EQ(file_bytes("highscor.sco"), "Ann\r\n500\r\n-\r\n0\r\n-\r\n0\r\n");

    // A second save of the same game places nothing twice.
    ASSERT_TRUE(save_high_scores());
    EXPECT_EQ(file_bytes("highscor.sco"), "Ann\r\n500\r\n-\r\n0\r\n-\r\n0\r\n");
}

// What is in the file, the table it gives, and whether rewriting the file
// from that table would lose something in it.
struct file_case {
    const char* name;
    std::string bytes;
    score_table loaded;
    bool damaged;
};

const std::string long_line(100 * 1024, 'x');

const file_case file_cases[] = {
    {"line_feeds_only", "Ann\n2080\nBob\n1040\nCy\n-14\n", {{"Ann", "Bob", "Cy"}, {2080, 1040, -14}}, false},
    {"no_last_line_end",
     "Ann\r\n2080\r\nBob\r\n1040\r\nCy\r\n104",
     {{"Ann", "Bob", "Cy"}, {2080, 1040, 104}},
     false},
    {"any_white_space_between",
     "  Ann 2080\t\tBob\r\n\r\n1040 Cy\v104",
     {{"Ann", "Bob", "Cy"}, {2080, 1040, 104}},
     false},
    {"words_after_the_sixth_line",
     "Ann\r\n2080\r\nBob\r\n1040\r\nCy\r\n104\r\nextra words\r\n",
     {{"Ann", "Bob", "Cy"}, {2080, 1040, 104}},
     true},
    {"plus_sign", "Ann\r\n+2080\r\nBob\r\n-0\r\nCy\r\n007\r\n", {{"Ann", "Bob", "Cy"}, {2080, 0, 7}}, false},
    {"sign_without_digits", "Ann\r\n2080\r\nBob\r\n+\r\n", {{"Ann", "", ""}, {2080, 0, 0}}, true},
    {"plus_before_minus", "Ann\r\n2080\r\nBob\r\n+-5\r\n", {{"Ann", "", ""}, {2080, 0, 0}}, true},
    // Older saves wrote an empty name as an empty line, which a token reader
    // skips: the next number is taken as a name.
    {"empty_lines_of_an_old_save",
     "Ann\r\n500\r\n\r\n0\r\n\r\n0\r\n",
     {{"Ann", "0", ""}, {500, 0, 0}},
     false},
    {"entries_that_end_early", "Ann\r\n2080\r\n", {{"Ann", "", ""}, {2080, 0, 0}}, false},
    {"missing_lines", "Ann\r\n2080\r\nBob\r\n", {{"Ann", "", ""}, {2080, 0, 0}}, true},
    {"name_without_its_score",
     "Ann\r\n2080\r\nBob\r\n1040\r\nCy",
     {{"Ann", "Bob", ""}, {2080, 1040, 0}},
     true},
    {"word_where_a_number_belongs",
     "Ann\r\n2080\r\nBob\r\nlots\r\nCy\r\n104\r\n",
     {{"Ann", "", ""}, {2080, 0, 0}},
     true},
    {"number_run_into_a_word",
     "Ann\r\n20x80\r\nBob\r\n1040\r\nCy\r\n104\r\n",
     {{"", "", ""}, {0, 0, 0}},
     true},
    {"number_beyond_32_bits",
     "Ann\r\n99999999999\r\nBob\r\n1040\r\nCy\r\n104\r\n",
     {{"", "", ""}, {0, 0, 0}},
     true},
    {"number_below_32_bits", "Ann\r\n1\r\nBob\r\n-2147483649\r\n", {{"Ann", "", ""}, {1, 0, 0}}, true},
    {"line_of_100_kilobytes",
     "Ann\r\n2080\r\n" + long_line + "\r\n1040\r\n",
     {{"Ann", "", ""}, {2080, 0, 0}},
     true},
    {"long_name_is_cut",
     "Ann\r\n2080\r\n" + long_line.substr(0, 40000) + "\r\n1040\r\n",
     {{"Ann", std::string(32, 'x'), ""}, {2080, 1040, 0}},
     true},
    {"control_bytes_in_a_name",
     std::string("\x1b[2J\x07\0b\r\n5\r\n", 12),
     {{std::string("\x1b[2J\x07\0b", 7), "", ""}, {5, 0, 0}},
     false},
    {"control_bytes_for_a_number", "Ann\r\n\x1b[5\r\n", {{"", "", ""}, {0, 0, 0}}, true},
    {"empty_file", "", {{"", "", ""}, {0, 0, 0}}, false},
    {"blanks_only", " \r\n\r\n\t", {{"", "", ""}, {0, 0, 0}}, false},
};

class damaged_file_test : public game_test, public testing::WithParamInterface<file_case> {};

TEST_P(damaged_file_test, keeps_the_entries_it_can_read_and_a_copy_of_what_a_save_would_lose)
{
    const file_case& damaged = GetParam();
    write_file("highscor.sco", damaged.bytes);
    scramble_table();
    load_high_scores();
    expect_table(damaged.loaded);
    EXPECT_EQ(high_score_file.damaged, damaged.damaged);

    enter_high_score("Top", INT32_MAX);
    ASSERT_TRUE(save_high_scores());
    const score_table saved = {{"Top", damaged.loaded.names[0], damaged.loaded.names[1]},
                               {INT32_MAX, damaged.loaded.scores[0], damaged.loaded.scores[1]}};
    EXPECT_EQ(file_bytes("highscor.sco"), good_file(saved));
    EXPECT_EQ(high_score_file.damaged_copy, damaged.damaged ? "highscor.sco.damaged" : "");
    EXPECT_EQ(fs::exists("highscor.sco.damaged"), damaged.damaged);
    if (damaged.damaged) {
        EXPECT_EQ(file_bytes("highscor.sco.damaged"), damaged.bytes);
    }
    scramble_table();
    load_high_scores();
    expect_table(saved);
    EXPECT_FALSE(high_score_file.damaged);
}

INSTANTIATE_TEST_SUITE_P(files, damaged_file_test, testing::ValuesIn(file_cases),
                         [](const testing::TestParamInfo<file_case>& param) { return param.param.name; });

TEST_F(high_scores_test, copies_of_damaged_files_never_overwrite_earlier_ones)
{
    write_file("highscor.sco.damaged", "first");
    for (const char* copy : {"highscor.sco.damaged.1", "highscor.sco.damaged.2"}) {
        const std::string damaged = std::string("Ann\r\nlots\r\n") + copy;
        write_file("highscor.sco", damaged);
        load_high_scores();
        enter_high_score("Ann", 5);
        ASSERT_TRUE(save_high_scores());
        EXPECT_EQ(high_score_file.damaged_copy, copy);
        EXPECT_EQ(file_bytes(copy), damaged);
    }
    EXPECT_EQ(file_bytes("highscor.sco.damaged"), "first");
}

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

    enter_high_score("Ann", 3);
    EXPECT_FALSE(save_high_scores());
    EXPECT_TRUE(fs::is_directory("highscor.sco"));
    expect_no_leftovers(folder);
}

TEST_F(high_scores_test, fifo_of_that_name_does_not_hold_the_game_up_and_is_never_replaced)
{
    ASSERT_EQ(::mkfifo("highscor.sco", 0644), 0);
    scramble_table();
    load_high_scores();
    expect_table(empty_table);

    enter_high_score("Ann", 3);
    EXPECT_FALSE(save_high_scores());
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status("highscor.sco")));
    expect_no_leftovers(folder);
}

TEST_F(high_scores_test, failed_save_leaves_the_old_file_whole)
{
    const std::string old_file = "Ann\r\n2080\r\nBob\r\n1040\r\nCy\r\n104\r\n";
    write_file("highscor.sco", old_file);
    load_high_scores();
    // The name the new table is written under is taken by a directory.
    fs::create_directory("highscor.sco.tmp");
    write_file("highscor.sco.tmp/inside", "x");

    enter_high_score("New", 9999);
    EXPECT_FALSE(save_high_scores());
    EXPECT_EQ(file_bytes("highscor.sco"), old_file);
    EXPECT_TRUE(fs::exists("highscor.sco.tmp/inside"));
}

TEST_F(high_scores_test, leftovers_of_dead_runs_are_written_over_or_removed)
{
    // The temporary names of earlier versions, and this version's own.
    for (const char* leftover : {"highscor.sco.4242", "highscor.sco.7", "highscor.sco.tmp"})
        write_file(leftover, "half a tab");
    write_file("highscor.sco.old", "not ours to remove");
    enter_high_score("Ann", 5);
    EXPECT_TRUE(save_high_scores());
    EXPECT_EQ(file_bytes("highscor.sco"), good_file({{"Ann", "", ""}, {5, 0, 0}}));
    EXPECT_EQ(file_bytes("highscor.sco.old"), "not ours to remove");
    fs::remove("highscor.sco.old");
    expect_no_leftovers(folder);
}

TEST_F(high_scores_test, link_of_that_name_is_replaced_and_its_target_untouched)
{
    const std::string target = "Zed\r\n9\r\nYan\r\n8\r\nXi\r\n7\r\n";
    write_file("other.txt", target);
    fs::create_symlink("other.txt", "highscor.sco");
    load_high_scores();
    expect_table({{"Zed", "Yan", "Xi"}, {9, 8, 7}});

    enter_high_score("Ann", 10);
    ASSERT_TRUE(save_high_scores());
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("highscor.sco")));
    EXPECT_EQ(file_bytes("highscor.sco"), "Ann\r\n10\r\nZed\r\n9\r\nYan\r\n8\r\n");
    EXPECT_EQ(file_bytes("other.txt"), target);
}

// Where a save is told to wait, as the tests need it.
test_pipe* told_held = nullptr;      // gets a byte once the save holds its lock
test_pipe* told_to_go_on = nullptr;  // the save goes on when its writing end closes

void hold_the_save()
{
    told_held->send("x");
    told_to_go_on->receive_byte();
}

// A table of mode 0600 stays private and one of 0666 stays open to all,
// whatever the umask; the owner stays too where the test may set it. A save
// that a signal meets in the middle still ends whole before the game goes.
struct kept_case {
    const char* name;
    fs::perms mode;
    bool terminated;
};

class kept_by_a_save_test : public game_test, public testing::WithParamInterface<kept_case> {};

TEST_P(kept_by_a_save_test, mode_owner_and_nothing_left_beside_the_table_but_its_lock)
{
    const kept_case& kept = GetParam();
    const ::mode_t umask_before = ::umask(022);
    write_file("highscor.sco", good_file({{"Ann", "Bob", "Cy"}, {30, 20, 10}}));
    fs::permissions("highscor.sco", kept.mode);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown("highscor.sco", 65534, 65534), 0);
    }
    struct stat before {};
    ASSERT_EQ(::stat("highscor.sco", &before), 0);
    load_high_scores();
    enter_high_score("Rec", 50);

    if (kept.terminated) {
        test_pipe held;
        test_pipe go_on;
        const pid_t game = start_child([&] {
            held.close_end(0);
            go_on.close_end(1);
            told_held = &held;
            told_to_go_on = &go_on;
            high_score_save_hook = hold_the_save;
            save_high_scores();
            return 0;
        });
        held.close_end(1);
        go_on.close_end(0);
        ASSERT_TRUE(held.receive_byte());
        ::kill(game, SIGTERM);
        go_on.close_end(1);
        const int status = wait_for_child(game);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    }
    else {
        EXPECT_TRUE(save_high_scores());
    }
    ::umask(umask_before);

    struct stat after {};
    ASSERT_EQ(::stat("highscor.sco", &after), 0);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(file_bytes("highscor.sco"), good_file({{"Rec", "Ann", "Bob"}, {50, 30, 20}}));
    expect_no_leftovers(folder);
    EXPECT_TRUE(fs::exists("highscor.sco.lock"));
}

INSTANTIATE_TEST_SUITE_P(saves, kept_by_a_save_test,
                         testing::Values(kept_case{"private_table",
                                                   fs::perms::owner_read | fs::perms::owner_write, false},
                                         kept_case{"open_table",
                                                   fs::perms::all & ~fs::perms::owner_exec &
                                                       ~fs::perms::group_exec & ~fs::perms::others_exec,
                                                   false},
                                         kept_case{"private_table_terminated_in_the_save",
                                                   fs::perms::owner_read | fs::perms::owner_write, true}),
                         [](const testing::TestParamInfo<kept_case>& param) { return param.param.name; });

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
