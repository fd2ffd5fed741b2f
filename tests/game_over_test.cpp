#include "child_process.h"
#include "game/run_game.h"
#include "game_fixture.h"
#include "save_hook.h"
#include "scores/high_scores.h"
#include "screens/game_over.h"
#include "screens/title_menu.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const prompt1 = "\r\nCongrats player 1, enter your name for the high score list: ";
const char* const prompt2 = "\r\nCongrats player 2, enter your name for the high score list: ";

// The notes name the table by its full path, in the test's own folder,
// which `folder_mark` stands for until in_folder puts it in.
const std::string folder_mark = "<folder>";

std::vector<std::string> in_folder(std::vector<std::string> lines, const fs::path& folder)
{
    for (std::string& line : lines)
        if (const std::size_t mark = line.find(folder_mark); mark != std::string::npos)
            line.replace(mark, folder_mark.size(), folder.string());
    return lines;
}

class game_over_test : public game_test {
protected:
    // The game ends from the play screen, as it does in a real run.
    static void end_game(std::int32_t score1, std::int32_t score2)
    {
        console_begin_play();
        console_clear();
        player1.score = score1;
        player2.score = score2;
        console_end_play();
        game_over(score1 + score2);
        console_sleep(std::chrono::milliseconds{0});  // sends what is still held
    }

    // The rows the game has drawn, with the blank ones at the bottom left out.
    std::vector<std::string> shown_lines()
    {
        std::vector<std::string> lines;
        for (int line = 1; line <= SCREEN_ROWS; ++line)
            lines.push_back(trimmed(row(line)));
        while (!lines.empty() && lines.back().empty())
            lines.pop_back();
        return lines;
    }

    // Lines as the screen shows them, a row for each 80 columns of a long
    // one (the names here are ASCII).
    static std::vector<std::string> as_rows(const std::vector<std::string>& lines)
    {
        std::vector<std::string> rows;
        for (const std::string& line : lines) {
            std::size_t start = 0;
            do {
                rows.push_back(trimmed(line.substr(start, SCREEN_COLUMNS)));
                start += SCREEN_COLUMNS;
            } while (start < line.size());
        }
        return rows;
    }

    // Player 1's 5000 as Rec ends a game in a child process, once `prepare`
    // there has set it up (false: it could not); gives what the game keeps
    // below the final score and its blank line, and the child's wait status.
    template <typename Prepare> static std::vector<std::string> record_in_child(Prepare prepare, int& status)
    {
        test_pipe told;
        memory_device_type("Rec\n");
        status = in_child([&] {
            told.close_end(0);
            if (!prepare())
                return 2;
            end_game(5000, 0);
            std::string kept;
            for (const std::string& line : game_over_lines())
                kept += line + '\n';
            told.send(kept);
            return 0;
        });
        told.close_end(1);
        std::vector<std::string> lines;
        std::istringstream kept(told.receive_all());
        for (std::string line; std::getline(kept, line);)
            lines.push_back(line);
        if (lines.size() >= 2 && lines[0] == "You've died, your final score was: 5000" && lines[1].empty())
            lines.erase(lines.begin(), lines.begin() + 2);
        return lines;
    }

    // What the player keeps below the final score and its blank line, as
    // game_over_lines gives it. The screen shows the score line, then
    // perhaps the prompts, then the rest.
    void expect_ending(const std::vector<std::string>& marked)
    {
        const std::vector<std::string> expected = in_folder(marked, folder);
        const std::vector<std::string> kept = game_over_lines();
        ASSERT_GE(kept.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(kept.begin() + 2, kept.end()), expected);
        const std::vector<std::string> lines = shown_lines();
        const std::vector<std::string> rows = as_rows(std::vector<std::string>(kept.begin() + 1, kept.end()));
        ASSERT_GT(lines.size(), rows.size());
        EXPECT_EQ(
            std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(rows.size()), lines.end()),
            rows);
        EXPECT_NE(std::find(lines.begin(), lines.end(), kept.front()), lines.end());
    }
};

using text_lines = std::vector<std::string>;

const std::string damaged = "(The high scores in highscor.sco were damaged.)";
const std::string damaged_and_kept =
    "(The high scores in highscor.sco were damaged; see highscor.sco.damaged.)";
std::string unsaved(const std::string& reason)
{
    return "(The high scores could not be saved in " + folder_mark + "/highscor.sco: " + reason + ".)";
}

std::string unread(const std::string& reason)
{
    return "(The high scores could not be read from " + folder_mark + "/highscor.sco: " + reason + ".)";
}

const std::string is_a_directory = std::strerror(EISDIR);
const std::string permission_denied = std::strerror(EACCES);
const std::string file_too_large = std::strerror(EFBIG);
const std::string too_large = "It is too large to be a high-score table";

void write_file(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A table, the two scores, what is typed, and the table afterwards.
struct entry_case {
    const char* name;
    score_table before;
    std::int32_t score1, score2;
    std::string typed;
    score_table after;
    bool asks1, asks2;
};

// A failing case is named by its name, not by its bytes.
void PrintTo(const entry_case& param, std::ostream* out) { *out << param.name; }

const score_table start = {{"A", "B", "C"}, {500, 300, 100}};

const entry_case entry_cases[] = {
    {"third_place", start, 300, 0, "Dee\n", {{"A", "B", "Dee"}, {500, 300, 300}}, true, false},
    {"first_place", start, 600, 0, "Dee\n", {{"Dee", "A", "B"}, {600, 500, 300}}, true, false},
    {"second_place", start, 400, 0, "Dee\n", {{"A", "Dee", "B"}, {500, 400, 300}}, true, false},
    {"tie_with_the_best_goes_below_it",
     start,
     500,
     0,
     "Dee\n",
     {{"A", "Dee", "B"}, {500, 500, 300}},
     true,
     false},
    {"tie_with_the_last_asks_nothing", start, 100, 0, "", start, false, false},
    {"both_players", start, 700, 650, "Ann\nLee\n", {{"Ann", "Lee", "A"}, {700, 650, 500}}, true, true},
    {"two_words_fill_both_names",
     start,
     700,
     650,
     "Ann Lee\n",
     {{"Ann", "Lee", "A"}, {700, 650, 500}},
     true,
     true},
    {"player_2_alone", start, 50, 350, "Lee\n", {{"A", "Lee", "B"}, {500, 350, 300}}, false, true},
    {"player_2_meets_player_1s_entry",
     start,
     200,
     200,
     "Ann\nLee\n",
     {{"A", "B", "Ann"}, {500, 300, 200}},
     true,
     false},
    {"zero_does_not_beat_an_empty_table",
     {{"", "", ""}, {0, 0, 0}},
     0,
     0,
     "",
     {{"", "", ""}, {0, 0, 0}},
     false,
     false},
    {"negative_score",
     {{"", "", ""}, {-100, -200, -300}},
     -14,
     -500,
     "Neg\n",
     {{"Neg", "", ""}, {-14, -100, -200}},
     true,
     false},
    // Player 2 is asked in a one-player game too: a score of 0 beats a
    // negative entry, and with nothing more typed the name is empty.
    {"zero_of_player_2_beats_a_negative_table",
     {{"", "", ""}, {-100, -200, -300}},
     -14,
     0,
     "Neg\n",
     {{"", "Neg", ""}, {0, -14, -100}},
     true,
     true},
    {"long_name_is_cut",
     start,
     600,
     0,
     std::string(50, 'n') + "\n",
     {{std::string(32, 'n'), "A", "B"}, {600, 500, 300}},
     true,
     false},
    // The file's mark for an empty name, shown as the next game will read it.
    {"dash_is_the_empty_name", start, 600, 0, "-\n", {{"", "A", "B"}, {600, 500, 300}}, true, false},
};

class score_entry_test : public game_over_test, public testing::WithParamInterface<entry_case> {};

TEST_P(score_entry_test, enters_names_saves_and_lists_the_table)
{
    const entry_case& game = GetParam();
    start_from_table(game.before);
    memory_device_type(game.typed);
    end_game(game.score1, game.score2);
    expect_table(game.after);

    const std::string sent = memory_device_transcript();
    EXPECT_EQ(sent.find(as_shown(prompt1)) != std::string::npos, game.asks1);
    EXPECT_EQ(sent.find(as_shown(prompt2)) != std::string::npos, game.asks2);

    std::string listing;
    for (int entry = 0; entry < 3; ++entry)
        listing += "\r\n" + game.after.names[entry] + "    " + std::to_string(game.after.scores[entry]);
    EXPECT_TRUE(sent.ends_with(listing)) << sent;

    load_high_scores();
    expect_table(game.after);
}

INSTANTIATE_TEST_SUITE_P(scores, score_entry_test, testing::ValuesIn(entry_cases),
                         [](const testing::TestParamInfo<entry_case>& param) { return param.param.name; });

TEST_F(game_over_test, final_score_stands_on_row_23_and_prompts_below_it)
{
    set_table(start);
    memory_device_type("Ann\n");
    memory_device_type("Lee\n");
    end_game(700, 650);
    // Nothing stood on the cleared screen, so the score has 22 blank rows
    // above it; each prompt begins with a line break, and the names scroll.
    const std::string sent = memory_device_transcript();
    std::string screen;
    for (int line = 1; line < 23; ++line)
        screen += "\r\n";
    screen += "You've died, your final score was: 1350\r\n" + as_shown(prompt1) + " Ann\r\n" +
              as_shown(prompt2) + " Lee";
    EXPECT_TRUE(sent.starts_with(screen)) << testing::PrintToString(sent);
}

TEST_F(game_over_test, screen_without_new_entries_shows_score_then_table)
{
    set_table(start);
    end_game(-14, 0);
    const std::vector<std::string> expected = {"You've died, your final score was: -14", "", "A    500",
                                               "B    300", "C    100"};
    const std::vector<std::string> lines = shown_lines();
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(
        std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(expected.size()), lines.end()),
        expected);
}

TEST_F(game_over_test, table_that_could_not_be_saved_is_still_listed_and_says_where_and_why)
{
    fs::create_directory("highscor.sco");
    memory_device_type("Cat\n");
    end_game(40, 0);
    expect_ending({"Cat    40", "    0", "    0", unsaved(is_a_directory)});
    EXPECT_EQ(game_over_lines().back(), "(The high scores could not be saved in " + folder.string() +
                                            "/highscor.sco: Is a directory.)");
}

TEST_F(game_over_test, end_of_input_at_the_prompts_enters_empty_names_and_still_saves)
{
    start_from_table(start);
    end_game(700, 650);
    expect_table({{"", "", "A"}, {700, 650, 500}});
    EXPECT_EQ(file_bytes("highscor.sco"), "-\r\n700\r\n-\r\n650\r\nA\r\n500\r\n");
    EXPECT_NE(memory_device_transcript().find("\r\n    700\r\n    650\r\nA    500"), std::string::npos);
}

TEST_F(game_over_test, words_left_after_the_custom_values_are_the_first_name)
{
    memory_device_type("1");
    memory_device_type("6");
    memory_device_type("10 450 8 3 Ann Lee\n");
    title_menu();
    EXPECT_EQ(settings.baddies_per_level, 3);
    end_game(700, 650);
    expect_table({{"Ann", "Lee", ""}, {700, 650, 0}});
}

TEST_F(game_over_test, whole_run_keeps_the_new_name_in_the_file)
{
    std::ofstream("highscor.sco", std::ios::binary) << "A\r\n-100\r\nB\r\n-200\r\nC\r\n-300\r\n";
    memory_device_type("1");
    memory_device_type("3");
    memory_device_type("q");
    // Against negative entries player 2's 0 qualifies too, so it takes the
    // second word.
    memory_device_type("Zed Two\n");
    memory_device_type("x ");
    EXPECT_EQ(run_game(), 0);
    EXPECT_EQ(file_bytes("highscor.sco"), "Zed\r\n0\r\nTwo\r\n0\r\nA\r\n-100\r\n");
    const std::string sent = memory_device_transcript();
    EXPECT_TRUE(sent.ends_with("\r\nZed    0\r\nTwo    0\r\nA    -100\r\nPress space to quit...")) << sent;
}

// What stands under a name the game uses.
enum class kind_of_file { bytes, directory, fifo, link };

void PrintTo(kind_of_file kind, std::ostream* out)
{
    const char* const names[] = {"bytes", "directory", "fifo", "link"};
    *out << names[static_cast<int>(kind)];
}

// A file of that kind named `name`; `bytes` are the file's, or the linked
// file's, which is named `name` with "other." before it.
void make_file(const std::string& name, kind_of_file kind, const std::string& bytes)
{
    switch (kind) {
    case kind_of_file::bytes:
        write_file(name, bytes);
        break;
    case kind_of_file::directory:
        fs::create_directory(name);
        break;
    case kind_of_file::fifo:
        ASSERT_EQ(::mkfifo(name.c_str(), 0644), 0);
        break;
    case kind_of_file::link:
        write_file("other." + name, bytes);
        fs::create_symlink("other." + name, name);
        break;
    }
}

// A file as a game finds it at the start, what the game lists at its end
// when it made no entry and when player 1's 5000 took first place as Rec,
// and what that record did to the file.
struct file_row {
    const char* name;
    kind_of_file kind;
    std::string bytes;  // the file's, or the linked file's
    text_lines plain;
    text_lines recorded;
    const char* copy;  // where the damaged file's bytes were kept, if they were
    bool replaced;     // a new highscor.sco stands in place of the old one
};

// A failing case is named by its name, not by its bytes.
void PrintTo(const file_row& param, std::ostream* out) { *out << param.name; }

const std::string good_six = "Ann\r\n3000\r\nBob\r\n20\r\nCy\r\n10\r\n";
const std::string word_for_a_score = "Ann\r\n3000\r\nBob\r\nlots\r\nCy\r\n10\r\n";
const text_lines good_plain = {"Ann    3000", "Bob    20", "Cy    10"};
const text_lines good_recorded = {"Rec    5000", "Ann    3000", "Bob    20"};
const text_lines nothing_read = {"    0", "    0", "    0"};
const text_lines record_alone = {"Rec    5000", "    0", "    0"};
const text_lines score_word_plain = {"Ann    3000", "    0", "    0"};
const text_lines score_word_recorded = {"Rec    5000", "Ann    3000", "    0"};

text_lines plus(text_lines first, const std::string& more)
{
    first.push_back(more);
    return first;
}

const std::string name_of_40(40, 'f');
const std::string name_of_255(255, 'n');
const std::string name_of_40000(40000, 'x');

const file_row file_rows[] = {
    {"plus_sign", kind_of_file::bytes, "Ann\r\n+3000\r\nBob\r\n20\r\nCy\r\n10\r\n", good_plain, good_recorded,
     nullptr, true},
    {"word_where_a_score_belongs", kind_of_file::bytes, word_for_a_score, plus(score_word_plain, damaged),
     plus(score_word_recorded, damaged_and_kept), "highscor.sco.damaged", true},
    {"number_beyond_32_bits", kind_of_file::bytes, "Ann\r\n99999999999\r\nBob\r\n20\r\nCy\r\n10\r\n",
     plus(nothing_read, damaged), plus(record_alone, damaged_and_kept), "highscor.sco.damaged", true},
    {"binary_bytes", kind_of_file::bytes,
     std::string("\x7f"
                 "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0 \x01\0\0\0\xb0\x10\n\xff\xfe\xfd",
                 31),
     plus(nothing_read, damaged), plus(record_alone, damaged_and_kept), "highscor.sco.damaged", true},
    {"line_feeds_only", kind_of_file::bytes, "Ann\n3000\nBob\n20\nCy\n10\n", good_plain, good_recorded,
     nullptr, true},
    {"words_after_the_sixth_line", kind_of_file::bytes, good_six + "extra words\r\n",
     plus(good_plain, damaged), plus(good_recorded, damaged_and_kept), "highscor.sco.damaged", true},
    {"blanks_after_the_sixth_line", kind_of_file::bytes, good_six + std::string(300, ' '), good_plain,
     good_recorded, nullptr, true},
    {"empty_file", kind_of_file::bytes, "", nothing_read, record_alone, nullptr, true},
    {"short_file",
     kind_of_file::bytes,
     "Ann\r\n3000\r\n",
     {"Ann    3000", "    0", "    0"},
     {"Rec    5000", "Ann    3000", "    0"},
     nullptr,
     true},
    // Six lines, with an empty line for an empty name, as other programs
    // write them: no damage, and no name "0".
    {"empty_name_lines", kind_of_file::bytes, "\r\n0\r\n\r\n0\r\n\r\n0\r\n", nothing_read, record_alone,
     nullptr, true},
    {"empty_last_name_line",
     kind_of_file::bytes,
     "Ann\r\n500\r\nBob\r\n300\r\n\r\n0\r\n",
     {"Ann    500", "Bob    300", "    0"},
     {"Rec    5000", "Ann    500", "Bob    300"},
     nullptr,
     true},
    {"name_of_40_bytes",
     kind_of_file::bytes,
     name_of_40 + "\r\n3000\r\nBob\r\n20\r\nCy\r\n10\r\n",
     {name_of_40 + "    3000", "Bob    20", "Cy    10"},
     {"Rec    5000", name_of_40 + "    3000", "Bob    20"},
     nullptr,
     true},
    {"name_of_255_bytes",
     kind_of_file::bytes,
     name_of_255 + "\r\n3000\r\nBob\r\n20\r\nCy\r\n10\r\n",
     {name_of_255 + "    3000", "Bob    20", "Cy    10"},
     {"Rec    5000", name_of_255 + "    3000", "Bob    20"},
     nullptr,
     true},
    {"name_longer_than_255_bytes",
     kind_of_file::bytes,
     "Ann\r\n3000\r\n" + name_of_40000 + "\r\n20\r\n",
     {"Ann    3000", name_of_40000.substr(0, 255) + "    20", "    0", damaged},
     {"Rec    5000", "Ann    3000", name_of_40000.substr(0, 255) + "    20", damaged_and_kept},
     "highscor.sco.damaged",
     true},
    {"directory", kind_of_file::directory, "", plus(nothing_read, unread(is_a_directory)),
     plus(record_alone, unsaved(is_a_directory)), nullptr, false},
    {"fifo", kind_of_file::fifo, "", plus(nothing_read, unread("Not a regular file")),
     plus(record_alone, unsaved("Not a regular file")), nullptr, false},
    {"symbolic_link", kind_of_file::link, good_six, good_plain, good_recorded, nullptr, true},
    // A damaged file as large as a table may be is copied whole.
    {"damaged_at_64_kilobytes", kind_of_file::bytes,
     word_for_a_score + std::string(64 * 1024 - word_for_a_score.size(), ' '),
     plus(score_word_plain, damaged), plus(score_word_recorded, damaged_and_kept), "highscor.sco.damaged",
     true},
    // A larger one is not a table: never copied, never replaced.
    {"over_64_kilobytes", kind_of_file::bytes, good_six + std::string(70 * 1024, ' '),
     plus(good_plain, damaged), plus(plus(good_recorded, damaged), unsaved(too_large)), nullptr, false},
    {"a_megabyte", kind_of_file::bytes, good_six + std::string(1024 * 1024, 'x'), plus(good_plain, damaged),
     plus(plus(good_recorded, damaged), unsaved(too_large)), nullptr, false},
};

class file_row_test : public game_over_test, public testing::WithParamInterface<file_row> {
protected:
    void SetUp() override
    {
        game_over_test::SetUp();
        const file_row& found = GetParam();
        make_file("highscor.sco", found.kind, found.bytes);
        before = picture_of(folder);
        load_high_scores();
    }

    folder_picture before;
};

TEST_P(file_row_test, game_without_an_entry_lists_what_was_read_and_touches_nothing)
{
    end_game(0, 0);
    expect_ending(GetParam().plain);
    EXPECT_EQ(picture_of(folder), before);
}

TEST_P(file_row_test, record_lists_the_table_as_saved_and_loses_nothing_of_the_old_file)
{
    const file_row& found = GetParam();
    memory_device_type("Rec\n");
    end_game(5000, 0);
    expect_ending(found.recorded);

    folder_picture after = picture_of(folder);
    EXPECT_EQ(after.erase("highscor.sco.lock"), 1u);
    if (found.copy != nullptr) {
        ASSERT_EQ(after.count(found.copy), 1u);
        EXPECT_EQ(after[found.copy].bytes, found.bytes);
        after.erase(found.copy);
    }
    if (found.replaced) {
        ASSERT_EQ(after.count("highscor.sco"), 1u);
        EXPECT_EQ(after["highscor.sco"].type, static_cast<mode_t>(S_IFREG));
        EXPECT_NE(after["highscor.sco"].inode, before["highscor.sco"].inode);
        // The file holds the table as listed, in six lines.
        load_high_scores();
        EXPECT_FALSE(high_score_file.damaged);
        score_table listed;
        for (int entry = 0; entry < 3; ++entry) {
            EXPECT_EQ(settings.high_names[entry] + "    " + std::to_string(settings.high_scores[entry]),
                      found.recorded[static_cast<std::size_t>(entry)]);
            listed.names[entry] = settings.high_names[entry];
            listed.scores[entry] = settings.high_scores[entry];
        }
        EXPECT_EQ(after["highscor.sco"].bytes, table_file(listed));
        after.erase("highscor.sco");
        before.erase("highscor.sco");
    }
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(files, file_row_test, testing::ValuesIn(file_rows),
                         [](const testing::TestParamInfo<file_row>& param) { return param.param.name; });

// The other game of two that end at once: it holds the save's lock until
// this test's game is seen waiting for it.
test_pipe* told_held = nullptr;
bool saw_the_other_game_wait = false;

void hold_until_the_other_game_waits()
{
    told_held->send("x");
    saw_the_other_game_wait = until_it_waits_for_a_lock(::getppid());
}

TEST_F(game_over_test, two_games_saving_at_once_both_keep_their_records)
{
    start_from_table(start);
    test_pipe held;
    const pid_t other_game = start_child([&] {
        held.close_end(0);
        told_held = &held;
        while_a_save_holds_its_locks = hold_until_the_other_game_waits;
        enter_high_score("Bee", 400);
        return save_high_scores() && saw_the_other_game_wait ? 0 : 1;
    });
    held.close_end(1);
    ASSERT_TRUE(held.receive_byte());

    // 350 beats B's 300 in the table this game holds, so a name is asked;
    // the table the other game saved meanwhile puts it third.
    memory_device_type("Ann\n");
    end_game(350, 0);
    EXPECT_TRUE(exited_with(wait_for_child(other_game), 0));
    EXPECT_NE(memory_device_transcript().find(as_shown(prompt1)), std::string::npos);
    expect_ending({"A    500", "Bee    400", "Ann    350"});
    EXPECT_EQ(file_bytes("highscor.sco"), table_file({{"A", "Bee", "Ann"}, {500, 400, 350}}));
}

// Permissions bind only on a user that is not root, so a child process of
// the test plays as nobody; it gets the file and the folder set up by the
// test, makes a record of 5000 as Rec, and tells what it lists.
struct permission_case {
    const char* name;
    fs::perms folder_mode;
    std::string bytes;
    fs::perms file_mode;
    bool lock_file_there;  // left by an earlier save of the folder's owner
    bool linked;           // highscor.sco is a link to the file
    text_lines shown;
    std::string after;  // the file's bytes afterwards, in the same inode
};

// A failing case is named by its name, not by its bytes.
void PrintTo(const permission_case& param, std::ostream* out) { *out << param.name; }

const permission_case permission_cases[] = {
    {"unreadable_table", fs::perms::all, good_six, fs::perms::none, false, false,
     plus(record_alone, unsaved(permission_denied)), good_six},
    {"folder_that_takes_no_new_file_gets_the_table_written_in_place", read_only_folder, good_six,
     writable_by_all, false, false, good_recorded, table_file({{"Rec", "Ann", "Bob"}, {5000, 3000, 20}})},
    {"folder_that_takes_no_new_file_but_has_the_lock_file", read_only_folder, good_six, writable_by_all, true,
     false, good_recorded, table_file({{"Rec", "Ann", "Bob"}, {5000, 3000, 20}})},
    {"damaged_table_in_a_folder_that_takes_no_new_file",
     read_only_folder,
     word_for_a_score,
     writable_by_all,
     false,
     false,
     {"Rec    5000", "Ann    3000", "    0", damaged,
      unsaved("It is damaged, and this folder takes no copy of it")},
     word_for_a_score},
    {"link_in_a_folder_that_takes_no_new_file", read_only_folder, good_six, writable_by_all, false, true,
     plus(good_recorded, unsaved(permission_denied)), good_six},
    // As a rewrite in place leaves it until it cuts the file short.
    {"blanks_after_the_table_in_a_folder_that_takes_no_new_file", read_only_folder,
     good_six + std::string(300, ' '), writable_by_all, false, false, good_recorded,
     table_file({{"Rec", "Ann", "Bob"}, {5000, 3000, 20}})},
    {"table_over_64_kilobytes_in_a_folder_that_takes_no_new_file", read_only_folder,
     good_six + std::string(70 * 1024, ' '), writable_by_all, false, false,
     plus(plus(good_recorded, damaged), unsaved(too_large)), good_six + std::string(70 * 1024, ' ')},
};

class permission_test : public game_over_test, public testing::WithParamInterface<permission_case> {};

TEST_P(permission_test, record_of_another_user)
{
    const permission_case& game = GetParam();
    if (game.linked)
        fs::create_symlink("other.sco", "highscor.sco");
    const char* const file = game.linked ? "other.sco" : "highscor.sco";
    write_file(file, game.bytes);
    fs::permissions(file, game.file_mode);
    if (game.lock_file_there)
        write_file("highscor.sco.lock", "");
    struct stat before {};
    ASSERT_EQ(::stat("highscor.sco", &before), 0);
    fs::permissions(folder, game.folder_mode);

    int status = 0;
    const text_lines shown = record_in_child(
        [] {
            if (!become_nobody())
                return false;
            load_high_scores();
            return true;
        },
        status);
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_TRUE(exited_with(status, 0)) << status;
    EXPECT_EQ(shown, in_folder(game.shown, folder));
    struct stat after {};
    ASSERT_EQ(::stat("highscor.sco", &after), 0);
    EXPECT_EQ(fs::is_symlink("highscor.sco"), game.linked);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    fs::permissions("highscor.sco", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(file_bytes("highscor.sco"), game.after);
}

INSTANTIATE_TEST_SUITE_P(other_user, permission_test, testing::ValuesIn(permission_cases),
                         [](const testing::TestParamInfo<permission_case>& param) {
                             return param.param.name;
                         });

// Anything but a regular file under the lock's name: the save neither waits
// on it nor uses it, and the record is listed as not saved.
class lock_kind_test : public game_over_test, public testing::WithParamInterface<kind_of_file> {};

TEST_P(lock_kind_test, record_is_not_saved_and_the_game_goes_on)
{
    write_file("highscor.sco", good_six);
    make_file("highscor.sco.lock", GetParam(), "");
    const folder_picture before = picture_of(folder);
    load_high_scores();
    int status = 0;
    const text_lines shown = record_in_child(
        [] {
            // A game held up in the save would end here.
            ::alarm(10);
            return true;
        },
        status);
    EXPECT_TRUE(exited_with(status, 0)) << status;
    EXPECT_EQ(shown,
              in_folder(plus(good_recorded, unsaved("highscor.sco.lock is not a regular file")), folder));
    EXPECT_EQ(picture_of(folder), before);
}

std::string kind_name(const testing::TestParamInfo<kind_of_file>& param)
{
    const char* const names[] = {"bytes", "directory", "fifo", "link"};
    return names[static_cast<int>(param.param)];
}

INSTANTIATE_TEST_SUITE_P(locks, lock_kind_test,
                         testing::Values(kind_of_file::fifo, kind_of_file::directory, kind_of_file::link),
                         kind_name);

// A file size limit below the table's few bytes: the write fails (the signal
// it raises is ignored, as the game will do), and so does the copy of a
// damaged file.
struct oversized_case {
    const char* name;
    std::string bytes;
    rlim_t limit;  // bytes a file may have
    text_lines shown;
};

// A failing case is named by its name, not by its bytes.
void PrintTo(const oversized_case& param, std::ostream* out) { *out << param.name; }

class oversized_save_test : public game_over_test, public testing::WithParamInterface<oversized_case> {};

TEST_P(oversized_save_test, fails_with_its_message_and_leaves_the_old_file)
{
    const oversized_case& game = GetParam();
    write_file("highscor.sco", game.bytes);
    load_high_scores();
    const folder_picture before = picture_of(folder);
    memory_device_type("Rec\n");

    struct rlimit limit_before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit_before), 0);
    struct rlimit small = limit_before;
    small.rlim_cur = game.limit;
    const auto size_signal_before = std::signal(SIGXFSZ, SIG_IGN);
    std::cout.flush();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    end_game(5000, 0);
    ::setrlimit(RLIMIT_FSIZE, &limit_before);
    std::signal(SIGXFSZ, size_signal_before);

    expect_ending(game.shown);
    folder_picture after = picture_of(folder);
    EXPECT_EQ(after.erase("highscor.sco.lock"), 1u);
    EXPECT_EQ(after, before);
}

const oversized_case oversized_cases[] = {
    {"good_table", table_file(start), 8, {"Rec    5000", "A    500", "B    300", unsaved(file_too_large)}},
    {"damaged_table",
     word_for_a_score,
     8,
     {"Rec    5000", "Ann    3000", "    0", damaged, unsaved("highscor.sco.damaged: " + file_too_large)}},
    // The new table would fit; the copy of the old file does not.
    {"damaged_table_too_large_to_copy",
     word_for_a_score + std::string(300, 'x'),
     200,
     {"Rec    5000", "Ann    3000", "    0", damaged, unsaved("highscor.sco.damaged: " + file_too_large)}},
};

INSTANTIATE_TEST_SUITE_P(saves, oversized_save_test, testing::ValuesIn(oversized_cases),
                         [](const testing::TestParamInfo<oversized_case>& param) {
                             return param.param.name;
                         });

// After the game has left its screen, the shell's screen gets the final
// lines again, through the same filter as everything else.
TEST_F(game_over_test, final_lines_are_written_again_once_the_game_has_left_its_screen)
{
    start_from_table({{"A", "Eve\x1b[2J", "C"}, {500, 300, 100}});
    memory_device_type("Dee\n");
    end_game(600, 0);
    console_close();
    EXPECT_TRUE(memory_device_output().ends_with("You've died, your final score was: 600\r\n\r\n"
                                                 "Dee    600\r\nA    500\r\nEve^[[2J    300\r\n"))
        << memory_device_output();
}

}  // namespace
