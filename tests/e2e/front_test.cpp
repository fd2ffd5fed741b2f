/*
 * Drives the real game in a terminal emulator through terminal_session and checks what a player
 * sees: the title and difficulty menu, the Customize prompts, the game-over name prompts, the
 * high-score listing and file, and what stays on the shell's screen after the game. Most tests
 * start a session in a scratch_directory holding a prepared highscor.sco and walk the menus with
 * helpers such as choose_players, wait_for_play and type_line. They then compare trimmed screen
 * rows from screen_lines against expected blocks located by row_of_block. Disturbances such as a
 * resize, Ctrl+Z or a wipe are passed as function pointers, so one test body runs under each. What
 * was saved is checked by reading the score file back after the session has ended.
 */
#include "e2e/game_steps.h"
#include "e2e/terminal_driver.h"

#include <gtest/gtest.h>

#include "child_process.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The title menu, the game-over screen and the high-score file, as a person
// at the terminal meets them in the real game.

namespace {

using lines = std::vector<std::string>;

// The score file's name, relative to each session's working directory; each use converts it with
// std::string(...) for write_file and read_file.
constexpr std::string_view scores_file = "highscor.sco";
// The prompts keep their trailing space, so waiting for them means the prompt has been sent up to
// where the name is typed.
constexpr std::string_view player1_prompt = "Congrats player 1, enter your name for the high score list: ";
constexpr std::string_view player2_prompt = "Congrats player 2, enter your name for the high score list: ";

// The emulator's rows without the blank cells that end them.
lines screen_lines(const terminal_session& s)
{
    // Rows 1 to 25 are read, so the screen is taken to be 25 rows; index i of the result holds row
    // i + 1.
    lines rows;
    for (int row = 1; row <= 25; ++row) {
        std::string text = s.row(row);
        // On an all-blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the row
        // becomes the empty string.
        text.erase(text.find_last_not_of(' ') + 1);
        rows.push_back(text);
    }
    return rows;
}

// The first row from which the screen shows `block` line for line; 0 if none.
int row_of_block(const terminal_session& s, const lines& block)
{
    // Tries each start row in turn and returns at the first where every line of block matches
    // consecutively. An empty block matches at once, giving row 1.
    const lines rows = screen_lines(s);
    for (std::size_t first = 0; first + block.size() <= rows.size(); ++first) {
        std::size_t matched = 0;
        while (matched < block.size() && rows[first + matched] == block[matched])
            ++matched;
        // The result is 1-based so that 0 can mean no match: a block matching from rows[16]
        // returns 17.
        if (matched == block.size())
            return static_cast<int>(first) + 1;
    }
    return 0;
}

bool shows_block(const terminal_session& s, const lines& block) { return row_of_block(s, block) != 0; }

std::size_t count_of(std::string_view text, std::string_view part)
{
    std::size_t count = 0;
    // The search resumes one past each hit, so overlapping occurrences count: "aa" in "aaa" gives
    // 2. An empty part is found at every index and at the end, so "ab" gives 3.
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Written as screen_lines yields rows, with trailing blanks trimmed, so the prompt row has no
// space after its colon.
const lines difficulty_menu = {
    "Select a difficulty:", "1. Pathetic",  "2. Wimp",        "3. Normal",         "4. Hard",
    "5. OH S***!!!",        "6. Customize", "7. High Scores", "Enter your choice:"};

// The table as "7" lists it, the title still above it.
void expect_listing(terminal_session& s, const lines& table)
{
    // The table is expected between two menu prompts: the one the "7" answers and the one asked
    // again after the listing.
    lines block = {"Enter your choice:", "High Scores:"};
    block.insert(block.end(), table.begin(), table.end());
    block.push_back("Enter your choice:");
    s.type("7");
    EXPECT_TRUE(s.wait_until([&] { return shows_block(s, block); })) << s.screen_text();
}

// The title's rows as the game built in its checkout shows them, started
// elsewhere: it names the checkout's page, on a second row where the path
// is long.
lines title_rows()
{
    // A build whose canonical path lies inside the canonical checkout names the checkout's manual
    // page by absolute path; any other build names the README. The '/' after the checkout keeps a
    // sibling folder that shares its prefix from counting as inside.
    const std::string checkout = std::filesystem::canonical(GLYPHSTORM_SOURCE_DIR).string();
    const std::string build = std::filesystem::canonical(GLYPHSTORM_BINARY).string();
    const std::string command = build.starts_with(checkout + '/') ? "man " + checkout + "/doc/glyphstorm.6"
                                                                  : "README.md in the game's source";
    lines title = {"        WELCOME TO GLYPHSTORM: VERSION 1.11",
                   "        Programmed by the Glyphstorm developers"};
    const std::string how = "          How to play: " + command;
    // The how-to-play line is cut into 80-column pieces, one screen row each: a 95-character line
    // gives rows of 80 and 15 characters.
    for (std::size_t at = 0; at < how.size(); at += 80)
        title.push_back(how.substr(at, 80));
    // A blank row, the two control rows, another blank row and the player question follow, trimmed
    // as screen_lines trims them.
    title.insert(title.end(), {"", "Player 1 Controls: Left/Right - Move ship, Up - Fire, Down - Stop Moving",
                               "Player 2 Controls: A/D - Move ship, W - Fire, S - Stop Moving", "",
                               "Enter # of Players (1/2):"});
    return title;
}

TEST(front_end_in_a_terminal, title_and_difficulty_menu_line_for_line)
{
    terminal_session s;
    ASSERT_TRUE(s.wait_for_text("Enter # of Players (1/2): ")) << s.screen_text();
    const lines title = title_rows();
    s.settle();
    EXPECT_EQ(row_of_block(s, title), 1) << s.screen_text();
    EXPECT_FALSE(s.screen_contains("Select a difficulty")) << "asked only after the player count";

    s.type("1");
    ASSERT_TRUE(s.wait_for_text("Enter your choice: ")) << s.screen_text();
    s.settle();
    EXPECT_EQ(row_of_block(s, title), 1) << s.screen_text();
    // The menu must start on the row after the title's last, with no blank or stray row between
    // them.
    EXPECT_EQ(row_of_block(s, difficulty_menu), static_cast<int>(title.size()) + 1) << s.screen_text();
}

// Where the game is, and where it is started from.
struct start_place {
    const char* what;
    // Chooses how the test lays out the program and its manual page before starting it.
    enum { the_build, a_copy_alone, installed_on_the_path, installed_off_the_path } program;
    bool from_the_checkout;  // the working directory is the checkout the build is in
};

// gtest prints a failing parameter through this, so the case shows by its name.
void PrintTo(const start_place& param, std::ostream* out) { *out << param.what; }

class how_to_play_from : public testing::TestWithParam<start_place> {};

// The game as installed under `prefix`: in games/, with its page gzipped.
std::string install_under(const std::string& prefix)
{
    namespace fs = std::filesystem;
    // Creates games/ and share/man/man6 under prefix, copies the built binary in, and gives the
    // page a .gz name without compressing it. copy_file reports an error if a target already
    // exists, so each prefix is installed once per test.
    fs::create_directories(prefix + "/games");
    fs::create_directories(prefix + "/share/man/man6");
    fs::copy_file(GLYPHSTORM_BINARY, prefix + "/games/glyphstorm");
    // Only that the page is there counts.
    fs::copy_file(GLYPHSTORM_SOURCE_DIR "/doc/glyphstorm.6", prefix + "/share/man/man6/glyphstorm.6.gz");
    return prefix + "/games/glyphstorm";
}

// The title and --help send the player to a manual page that opens where the
// game was started, found from where the game itself lies: the page in the
// checkout a build lies in, the installed page, or else the README.
TEST_P(how_to_play_from, title_and_help_name_a_manual_page_that_opens_there)
{
    namespace fs = std::filesystem;
    const start_place& place = GetParam();
    const scratch_directory folder;
    const std::string checkout = fs::canonical(GLYPHSTORM_SOURCE_DIR).string();
    const std::string build = fs::canonical(GLYPHSTORM_BINARY).string();
    // With the build outside its checkout there is no checkout page for the build cases to name.
    if (!build.starts_with(checkout + '/'))
        GTEST_SKIP() << "the build lies outside its checkout";

    // The folder's name needs quoting in a shell.
    const std::string prefix = folder.path() + "/a b'c/usr";
    // From the checkout the game runs in the checkout itself, which lets the build name its page
    // relatively; otherwise it runs in the scratch folder.
    session_options options{.directory = place.from_the_checkout ? checkout : folder.path()};
    std::string command;
    switch (place.program) {
    case start_place::the_build:
        // From inside the checkout the page is named relative to it; from elsewhere it is named by
        // the checkout's absolute path.
        command =
            place.from_the_checkout ? "man ./doc/glyphstorm.6" : "man " + checkout + "/doc/glyphstorm.6";
        break;
    case start_place::a_copy_alone:
        // A lone copy in the scratch folder has neither a checkout around it nor an installed
        // page, so the README is named.
        options.program = folder.path() + "/glyphstorm";
        fs::copy_file(GLYPHSTORM_BINARY, options.program);
        command = "README.md in the game's source";
        break;
    case start_place::installed_on_the_path:
        options.program = install_under(prefix);
        // With the installed games folder first on PATH the program is found by name, and so the
        // page goes by man glyphstorm alone.
        options.environment["PATH"] = prefix + "/games:/usr/bin:/bin";
        command = "man glyphstorm";
        break;
    case start_place::installed_off_the_path:
        options.program = install_under(prefix);
        // Off the path the page goes by its full path, single-quoted for a shell. The quote inside
        // the folder name is closed, escaped and reopened, so a b'c appears as 'a b'\''c/usr/...'.
        command = "man '" + folder.path() + "/a b'\\''c/usr/share/man/man6/glyphstorm.6.gz'";
        break;
    }

    // The --help run copies the same options, so it sees the same program, folder and PATH as the
    // title run below.
    session_options asking_help = options;
    asking_help.arguments = {"--help"};
    asking_help.stdin_from_null = true;
    terminal_session help(asking_help);
    EXPECT_EQ(help.wait_exit(), exited_with(0));
    // ends_with requires the how-to-play line to be the last thing --help writes, with CR LF on
    // both sides.
    EXPECT_TRUE(help.output().ends_with("\r\nHow to play: " + command + "\r\n")) << help.output();

    // On the title a long path goes on in the row below.
    terminal_session s(options);
    ASSERT_TRUE(s.wait_for_text("Enter # of Players (1/2): ")) << s.screen_text();
    const std::string line = "          How to play: " + command;
    // The rows the title line spans, rounded up: 95 characters give (95 + 79) / 80 = 2 rows.
    const std::size_t rows = (line.size() + 79) / 80;
    std::string shown;
    // The title's first two rows come before it, so the line starts on row 3. Its rows are joined,
    // then the trailing blanks of the last are trimmed before comparing.
    for (std::size_t row = 0; row < rows; ++row)
        shown += s.row(static_cast<int>(row) + 3);
    EXPECT_EQ(shown.substr(0, shown.find_last_not_of(' ') + 1), line) << s.screen_text();
    // screen_lines is 0-based, so index 2 + rows is the row just after the line: for one row that
    // is index 3, row 4, which must be blank.
    EXPECT_EQ(screen_lines(s)[2 + rows], "") << s.screen_text();
}

// One case per kind of start place, with the build tried both from elsewhere and from its
// checkout; the name function makes each case's what its test name.
INSTANTIATE_TEST_SUITE_P(
    places, how_to_play_from,
    testing::Values(start_place{"the_build_from_elsewhere", start_place::the_build, false},
                    start_place{"the_build_from_its_checkout", start_place::the_build, true},
                    start_place{"a_copy_alone", start_place::a_copy_alone, false},
                    start_place{"installed_on_the_path", start_place::installed_on_the_path, false},
                    start_place{"installed_off_the_path", start_place::installed_off_the_path, false}),
    [](const testing::TestParamInfo<start_place>& param) { return std::string(param.param.what); });

TEST(front_end_in_a_terminal, arrow_at_the_player_question_gives_one_player_and_one_complaint)
{
    terminal_session s;
    ASSERT_TRUE(s.wait_for_text("Enter # of Players (1/2): ")) << s.screen_text();
    // An arrow at the player question must yield one player, one complaint and one menu, which the
    // counts and the single-ship checks below confirm.
    s.type(key_up);
    ASSERT_TRUE(s.wait_for_text("Not a valid option, choose again: ")) << s.screen_text();
    s.settle();
    EXPECT_EQ(count_of(s.screen_text(), "Not a valid option"), 1u) << s.screen_text();
    EXPECT_EQ(count_of(s.screen_text(), "Select a difficulty:"), 1u) << s.screen_text();
    // With an eight-row title the menu fills rows 9 to 17, so its prompt is row 17 and the
    // complaint is row 18. A how-to-play line longer than 80 columns would push both down.
    EXPECT_EQ(row_of_block(s, {"Enter your choice:", "Not a valid option, choose again:"}), 17)
        << s.screen_text();

    s.type("1");
    ASSERT_NO_FATAL_FAILURE(wait_for_play(s));
    ASSERT_TRUE(s.wait_for_text("Level:")) << s.screen_text();
    // Player 1's ship is on row 25 and player 2's is absent, which is how one-player play is told.
    EXPECT_NE(s.row(25).find("/=\\"), std::string::npos) << s.screen_text();
    EXPECT_EQ(s.row(25).find("\\^/"), std::string::npos) << "no second ship\n" << s.screen_text();
    EXPECT_FALSE(s.screen_contains("Health2:")) << s.screen_text();
}

TEST(front_end_in_a_terminal, high_scores_listed_twice_then_a_preset_starts_play)
{
    terminal_session s;
    ASSERT_NO_FATAL_FAILURE(choose_players(s, "1"));
    const lines twice = {"Enter your choice:", "High Scores:", "    0", "    0", "    0",
                         "Enter your choice:", "High Scores:", "    0", "    0", "    0",
                         "Enter your choice:"};
    // Both 7s are typed at once. The block expects two full listings, each followed by the menu
    // prompt, and the count below rules out a third.
    s.type("7");
    s.type("7");
    EXPECT_TRUE(s.wait_until([&] { return shows_block(s, twice); })) << s.screen_text();
    s.settle();
    EXPECT_EQ(count_of(s.screen_text(), "High Scores:"), 2u) << s.screen_text();

    s.type("2");
    ASSERT_NO_FATAL_FAILURE(wait_for_play(s));
    // The Wimp preset is told by the three enemies it puts on the field.
    EXPECT_TRUE(s.wait_until([&] { return enemies_on_field(s) == 3; })) << s.screen_text();
}

TEST(front_end_in_a_terminal, quit_at_once_both_scores_enter_the_table_and_the_next_run_lists_it)
{
    scratch_directory folder;
    // Three entries with negative scores, in the file's CR LF name-line, score-line layout, so a
    // score of 0 beats each of them.
    folder.write_file(std::string(scores_file), "Ann\r\n-100\r\nBob\r\n-200\r\nCy\r\n-300\r\n");
    {
        terminal_session s({.directory = folder.path()});
        ASSERT_NO_FATAL_FAILURE(choose_players(s, "1"));
        s.type("1");
        ASSERT_NO_FATAL_FAILURE(wait_for_play(s));
        s.type("q");

        // Player 1's 0 beats Ann's -100 and takes first place.
        ASSERT_TRUE(s.wait_for_text(player1_prompt)) << s.screen_text();
        EXPECT_TRUE(s.screen_contains("You've died, your final score was: 0")) << s.screen_text();
        ASSERT_NO_FATAL_FAILURE(type_line(s, player1_prompt, "Zed"));

        // Player 2's 0 of a one-player game does not beat Zed's 0 but beats Ann's -100.
        ASSERT_NO_FATAL_FAILURE(type_line(s, player2_prompt, "Yo"));

        // Each prompt begins with a line break below the row it is sent to.
        const lines game_over = {"You've died, your final score was: 0",
                                 "",
                                 "Congrats player 1, enter your name for the high score list: Zed",
                                 "",
                                 "Congrats player 2, enter your name for the high score list: Yo",
                                 "",
                                 "Zed    0",
                                 "Yo    0",
                                 "Ann    -100",
                                 "Press space to quit..."};
        ASSERT_TRUE(s.wait_until([&] { return shows_block(s, game_over); })) << s.screen_text();
        // The table holds three entries, so with two new names in it the lowest old entry drops
        // out.
        EXPECT_FALSE(s.screen_contains("Bob")) << s.screen_text();
        s.type(" ");
        EXPECT_EQ(s.wait_exit(), exited_with(0)) << s.screen_text();
    }
    // The file is written back in the same layout, best score first.
    EXPECT_EQ(folder.read_file(std::string(scores_file)), "Zed\r\n0\r\nYo\r\n0\r\nAnn\r\n-100\r\n");

    terminal_session next({.directory = folder.path()});
    ASSERT_NO_FATAL_FAILURE(choose_players(next, "1"));
    expect_listing(next, {"Zed    0", "Yo    0", "Ann    -100"});
}

TEST(front_end_in_a_terminal, damaged_score_file_lists_what_was_read_and_commands_stay_text)
{
    scratch_directory folder;
    // A clear-screen command in the second name, a word for the third score.
    const std::string damaged = "Ann\r\n100\r\nEve\x1b[2J\x1b[H\r\n50\r\nCy\r\nlots\r\n";
    folder.write_file(std::string(scores_file), damaged);
    terminal_session s({.directory = folder.path()});
    ASSERT_NO_FATAL_FAILURE(choose_players(s, "1"));
    expect_listing(
        s, {"Ann    100", "Eve^[[2J^[[H    50", "    0", "(The high scores in highscor.sco were damaged.)"});
    s.settle();
    // Row 1 still starting with the title shows the escape sequence in the name never reached the
    // terminal as a command.
    EXPECT_EQ(s.row(1).substr(0, 44), "        WELCOME TO GLYPHSTORM: VERSION 1.11 ")
        << "the name must not clear the screen\n"
        << s.screen_text();
    // The menu still starts on row 9, as it does with an intact file.
    EXPECT_EQ(row_of_block(s, difficulty_menu), 9) << s.screen_text();

    s.type("1");
    ASSERT_NO_FATAL_FAILURE(wait_for_play(s));
    EXPECT_TRUE(s.wait_until([&] { return enemies_on_field(s) == 3; })) << s.screen_text();
    s.type("q");
    ASSERT_TRUE(s.wait_for_text("Press space to quit...")) << s.screen_text();
    EXPECT_FALSE(s.screen_contains("Congrats")) << "0 beats no entry\n" << s.screen_text();
    EXPECT_TRUE(shows_block(s, {"Ann    100", "Eve^[[2J^[[H    50", "    0",
                                "(The high scores in highscor.sco were damaged.)", "Press space to quit..."}))
        << s.screen_text();
    s.type(" ");
    EXPECT_EQ(s.wait_exit(), exited_with(0)) << s.screen_text();
    // No entry was made, so the damaged file stays as it was.
    EXPECT_EQ(folder.read_file(std::string(scores_file)), damaged);
}

struct customize_case {
    const char* what;
    // When it carries all four answers, play starts with no second prompt.
    std::string first_line;     // typed at the first prompt
    // Empty when first_line is valid throughout; otherwise the rows that must show, from the
    // echoed line down to the prompt asked again.
    lines complaint;            // shown for a bad answer in it, row after row
    std::string second_prompt;  // the prompt asked again
    std::string second_line;    // the answers still missing
};

void PrintTo(const customize_case& param, std::ostream* out) { *out << param.what; }

class customize_in_a_terminal : public testing::TestWithParam<customize_case> {};

TEST_P(customize_in_a_terminal, prompts_answered_and_play_has_the_enemies_asked_for)
{
    const customize_case& answers = GetParam();
    terminal_session s;
    ASSERT_NO_FATAL_FAILURE(choose_players(s, "1"));
    s.type("6");
    // The first prompt takes the whole line; numbers beyond the first answer the later prompts in
    // turn.
    ASSERT_NO_FATAL_FAILURE(type_line(s, "Max lasers you can fire (1-10): ", answers.first_line));
    if (!answers.complaint.empty()) {
        EXPECT_TRUE(s.wait_until([&] { return shows_block(s, answers.complaint); })) << s.screen_text();
        s.settle();
        EXPECT_TRUE(shows_block(s, answers.complaint)) << "waits at the prompt again\n" << s.screen_text();
        ASSERT_NO_FATAL_FAILURE(type_line(s, answers.second_prompt, answers.second_line));
    }
    ASSERT_NO_FATAL_FAILURE(wait_for_play(s));

    // Each search resumes where the previous prompt was found, so every prompt must appear in the
    // raw output in this order, even when it was answered ahead.
    std::size_t from = 0;
    for (std::string_view prompt : {"Max lasers you can fire (1-10): ", "Speed (1-499): ",
                                    "Starting # of Baddies (1-30): ", "Baddies to add at each level: "}) {
        from = s.output().find(prompt, from);
        ASSERT_NE(from, std::string::npos) << prompt << "missing or out of order";
    }
    // Every case answers 8 to the Starting # of Baddies question.
    EXPECT_TRUE(s.wait_until([&] { return enemies_on_field(s) == 8; })) << s.screen_text();
}

// The third case gives a valid 10 for lasers, so the game moves on to Speed and complains there,
// on rows of its own.
INSTANTIATE_TEST_SUITE_P(
    answers, customize_in_a_terminal,
    testing::Values(customize_case{"all_four_on_one_line", "10 450 8 3", {}, "", ""},
                    customize_case{"a_word_asks_again",
                                   "abc",
                                   {"Enter your choice: Max lasers you can fire (1-10): abc",
                                    "Please enter a whole number from 1 to 10 (the game takes up to 100).",
                                    "Max lasers you can fire (1-10):"},
                                   "Max lasers you can fire (1-10): ",
                                   "10 450 8 3"},
                    customize_case{"a_word_typed_ahead_asks_again_on_a_line_of_its_own",
                                   "10 abc",
                                   {"Enter your choice: Max lasers you can fire (1-10): 10 abc",
                                    "Speed (1-499):", "Please enter a whole number from 1 to 499.",
                                    "Speed (1-499):"},
                                   "Speed (1-499): ",
                                   "450 8 3"}),
    [](const testing::TestParamInfo<customize_case>& param) { return std::string(param.param.what); });

// A game that goes straight to its end: one player, Pathetic, q at once.
void quit_at_once(terminal_session& s)
{
    ASSERT_NO_FATAL_FAILURE(choose_players(s, "1"));
    s.type("1");
    ASSERT_NO_FATAL_FAILURE(wait_for_play(s));
    s.type("q");
}

// Player 1's 0 beats only Di's -1 and takes third place.
constexpr std::string_view table_for_third_place = "Bo\r\n100\r\nCy\r\n50\r\nDi\r\n-1\r\n";

// Below 80x24 the game holds with a message that names both sizes.
void shrink_and_restore(terminal_session& s)
{
    // 70 columns is below the 80x24 minimum, so the game holds with a message naming both sizes;
    // then the window goes back to 80x25.
    s.resize(70, 25);
    EXPECT_TRUE(s.wait_until([&] { return s.screen_contains("80x24") && s.screen_contains("70x25"); }))
        << s.screen_text();
    s.resize(80, 25);
}

void enlarge_and_restore(terminal_session& s)
{
    // A larger window is not below the minimum, so here only the repaint at a new size and back is
    // exercised.
    s.resize(100, 30);
    s.settle();
    s.resize(80, 25);
}

struct disturbance {
    const char* what;
    // Disturbs a running session; the test then checks the screen and typing recover.
    void (*act)(terminal_session&);
};

void PrintTo(const disturbance& param, std::ostream* out) { *out << param.what; }

std::string disturbance_name(const testing::TestParamInfo<disturbance>& param) { return param.param.what; }

class name_typed_across : public testing::TestWithParam<disturbance> {};

// The cursor shows just after `text`, which ends a row's ASCII.
bool at_the_end_of(const terminal_session& s, std::string_view text, int row)
{
    // Columns are 1-based and size() counts bytes, so the cursor just after an n-byte ASCII text
    // sits at column n + 1.
    return s.cursor_visible() && s.cursor().row == row &&
           s.cursor().column == static_cast<int>(text.size()) + 1;
}

// Typing goes where the cursor shows: at the Customize questions, as all
// through the menu, and at a name, though play hides it.
TEST(front_end_in_a_terminal, the_cursor_shows_after_what_is_typed_at_a_question_and_hides_in_play)
{
    scratch_directory folder;
    folder.write_file(std::string(scores_file), table_for_third_place);
    terminal_session s({.directory = folder.path()});
    ASSERT_NO_FATAL_FAILURE(choose_players(s, "1"));
    s.type("6");
    const std::string lasers = "Enter your choice: Max lasers you can fire (1-10): 3";
    s.type("3");
    ASSERT_TRUE(s.wait_for_text(lasers)) << s.screen_text();
    // Row 17 is the menu's prompt row, where the Customize questions continue on the same line.
    EXPECT_TRUE(s.wait_until([&] { return at_the_end_of(s, lasers, 17); })) << s.screen_text();
    // The rest answers speed, starting baddies and baddies per level on the same line, so all four
    // prompts are answered by one Enter.
    s.type(" 300 3 0");
    s.type(key_enter);
    ASSERT_NO_FATAL_FAILURE(wait_for_play(s));
    EXPECT_FALSE(s.cursor_visible());

    s.type("q");
    const std::string name = std::string(player1_prompt) + "Ann";
    ASSERT_TRUE(s.wait_for_text(player1_prompt)) << s.screen_text();
    // Before anything is typed the cursor sits at the end of the name prompt on row 25.
    EXPECT_TRUE(s.wait_until([&] { return at_the_end_of(s, player1_prompt, 25); })) << s.screen_text();
    s.type("Ann");
    EXPECT_TRUE(s.wait_until([&] { return at_the_end_of(s, name, 25); })) << s.screen_text();
    s.type(key_enter);
    ASSERT_TRUE(s.wait_for_text("Press space to quit...")) << s.screen_text();
    s.settle();
    EXPECT_FALSE(s.cursor_visible()) << "the name is taken";
    s.type(" ");
    EXPECT_EQ(s.wait_exit(), exited_with(0)) << s.screen_text();
    // Checked once the game has exited with status 0.
    expect_terminal_restored(s);
}

TEST_P(name_typed_across, keeps_the_part_typed_before_and_saves_the_whole_name)
{
    scratch_directory folder;
    folder.write_file(std::string(scores_file), table_for_third_place);
    terminal_session s({.directory = folder.path()});
    ASSERT_NO_FATAL_FAILURE(quit_at_once(s));
    const std::string begun = std::string(player1_prompt) + "Ann";
    ASSERT_TRUE(s.wait_for_text(player1_prompt)) << s.screen_text();
    s.type("Ann");
    ASSERT_TRUE(s.wait_for_text(begun)) << s.screen_text();

    // The output size before the disturbance, so the search for the prompt below looks only at
    // what was sent afterwards.
    const std::size_t mark = s.output().size();
    ASSERT_NO_FATAL_FAILURE(GetParam().act(s));
    EXPECT_TRUE(s.wait_until([&] { return s.screen_contains(begun) && !s.screen_contains("80x24"); }))
        << s.screen_text();
    EXPECT_NE(s.output().find("Congrats", mark), std::string::npos) << "the prompt is painted again";
    EXPECT_TRUE(s.wait_until([&] { return at_the_end_of(s, begun, 25); })) << "the cursor after Ann";

    // Typing "e" finishes the name begun before the disturbance; the listing and the saved file
    // then prove both parts were kept.
    ASSERT_NO_FATAL_FAILURE(type_line(s, begun, "e"));
    EXPECT_TRUE(s.wait_until([&] {
        return shows_block(s, {"Bo    100", "Cy    50", "Anne    0", "Press space to quit..."});
    })) << s.screen_text();
    s.type(" ");
    EXPECT_EQ(s.wait_exit(), exited_with(0)) << s.screen_text();
    EXPECT_EQ(folder.read_file(std::string(scores_file)), "Bo\r\n100\r\nCy\r\n50\r\nAnne\r\n0\r\n");
}

INSTANTIATE_TEST_SUITE_P(disturbances, name_typed_across,
                         testing::Values(disturbance{"ctrl_z_and_fg", stop_with_ctrl_z_and_continue},
                                         disturbance{"window_too_small_and_back", shrink_and_restore},
                                         disturbance{"wiped_then_ctrl_l", wipe_then_ctrl_l}),
                         disturbance_name);

class listing_after : public testing::TestWithParam<disturbance> {};

TEST_P(listing_after, reads_the_same_with_names_beyond_ascii_whole)
{
    scratch_directory folder;
    folder.write_file(std::string(scores_file), "Łukasz\r\n300\r\n山田太郎\r\n200\r\nCy\r\n100\r\n");
    terminal_session s({.directory = folder.path()});
    ASSERT_NO_FATAL_FAILURE(choose_players(s, "1"));
    expect_listing(s, {"Łukasz    300", "山田太郎    200", "Cy    100"});
    s.settle();
    // Ł takes one column and each of 山田太郎 two, so the scores begin in columns 11 and 13.
    const int first = row_of_block(s, {"Łukasz    300"});
    ASSERT_NE(first, 0) << s.screen_text();
    EXPECT_EQ(text_at(s, 11, first, 3), "300") << s.screen_text();
    EXPECT_EQ(text_at(s, 13, first + 1, 3), "200") << s.screen_text();
    // The whole screen before the disturbance is kept, so the listing must come back exactly as it
    // was.
    const std::string listed = s.screen_text();

    ASSERT_NO_FATAL_FAILURE(GetParam().act(s));
    EXPECT_TRUE(s.wait_until([&] { return s.screen_text() == listed; })) << "now\n"
                                                                         << s.screen_text() << "before\n"
                                                                         << listed;
}

INSTANTIATE_TEST_SUITE_P(disturbances, listing_after,
                         testing::Values(disturbance{"window_larger_and_back", enlarge_and_restore},
                                         disturbance{"window_too_small_and_back", shrink_and_restore},
                                         disturbance{"ctrl_z_and_fg", stop_with_ctrl_z_and_continue},
                                         disturbance{"wiped_then_ctrl_l", wipe_then_ctrl_l}),
                         disturbance_name);

// The game started by a shell that has written `commands` first.
session_options after_shell_output(const std::string& commands, const std::string& directory = {})
{
    // The shell runs commands, then exec replaces it with the game. $0 is the first argument after
    // the command string, here the game's path, so the game runs in the shell's process and
    // terminal.
    return {.program = "/bin/sh",
            .arguments = {"-c", commands + "; exec \"$0\"", GLYPHSTORM_BINARY},
            .directory = directory};
}

TEST(front_end_in_a_terminal, title_begins_on_row_1_after_a_screen_full_of_shell_output)
{
    // seq 40 writes more lines than the 25-row screen holds, yet the title must still begin on row
    // 1.
    terminal_session s(after_shell_output("seq 40"));
    ASSERT_TRUE(s.wait_for_text("Enter # of Players (1/2): ")) << s.screen_text();
    s.settle();
    EXPECT_EQ(s.row(1).substr(0, 44), "        WELCOME TO GLYPHSTORM: VERSION 1.11 ") << s.screen_text();
}

TEST(front_end_in_a_terminal, the_shell_screen_keeps_the_final_score_and_the_table_after_the_game)
{
    scratch_directory folder;
    folder.write_file(std::string(scores_file), table_for_third_place);
    terminal_session s(after_shell_output("echo before the game", folder.path()));
    ASSERT_NO_FATAL_FAILURE(quit_at_once(s));
    ASSERT_NO_FATAL_FAILURE(type_line(s, player1_prompt, "Zed"));
    ASSERT_TRUE(s.wait_for_text("Press space to quit...")) << s.screen_text();
    s.type(" ");
    EXPECT_EQ(s.wait_exit(), exited_with(0)) << s.screen_text();

    // After exit the terminal is back on its main screen, with the shell's line on row 1 and the
    // game's final lines kept below it.
    EXPECT_FALSE(s.alternate_screen());
    EXPECT_EQ(row_of_block(s, {"before the game"}), 1) << s.screen_text();
    EXPECT_TRUE(s.screen_contains("You've died, your final score was: 0")) << s.screen_text();
    EXPECT_TRUE(shows_block(s, {"Bo    100", "Cy    50", "Zed    0"})) << s.screen_text();
}

// A terminal without a separate screen for the game shows the lines the
// game leaves once, from the top, as a terminal with one shows them below
// the shell's own lines.
TEST(front_end_in_a_terminal, without_an_alternate_screen_the_final_lines_stand_once_from_the_top)
{
    scratch_directory folder;
    folder.write_file(std::string(scores_file), table_for_third_place);
    terminal_session s({.directory = folder.path(), .alternate_screen = false});
    ASSERT_NO_FATAL_FAILURE(quit_at_once(s));
    ASSERT_NO_FATAL_FAILURE(type_line(s, player1_prompt, "Zed"));
    ASSERT_TRUE(s.wait_for_text("Press space to quit...")) << s.screen_text();
    s.type(" ");
    EXPECT_EQ(s.wait_exit(), exited_with(0)) << s.screen_text();

    // The expected screen is 25 rows, blank except for the final lines from row 1 down, which
    // rules out a second copy of them.
    lines shown(25);
    const lines final_lines = {"You've died, your final score was: 0", "", "Bo    100", "Cy    50",
                               "Zed    0"};
    std::copy(final_lines.begin(), final_lines.end(), shown.begin());
    EXPECT_EQ(screen_lines(s), shown) << s.screen_text();
    expect_terminal_restored(s);
}

// "-" is how the file marks an empty name, so a typed one is empty at once.
TEST(front_end_in_a_terminal, typed_dash_is_the_empty_name_now_and_in_the_next_run)
{
    scratch_directory folder;
    folder.write_file(std::string(scores_file), table_for_third_place);
    {
        terminal_session s({.directory = folder.path()});
        ASSERT_NO_FATAL_FAILURE(quit_at_once(s));
        ASSERT_NO_FATAL_FAILURE(type_line(s, player1_prompt, "-"));
        EXPECT_TRUE(s.wait_until([&] {
            return shows_block(s, {"Bo    100", "Cy    50", "    0", "Press space to quit..."});
        })) << s.screen_text();
        s.type(" ");
        EXPECT_EQ(s.wait_exit(), exited_with(0)) << s.screen_text();
    }
    // The typed dash is saved as the file's own mark for an empty name and lists as an empty name
    // in the next run.
    EXPECT_EQ(folder.read_file(std::string(scores_file)), "Bo\r\n100\r\nCy\r\n50\r\n-\r\n0\r\n");

    terminal_session next({.directory = folder.path()});
    ASSERT_NO_FATAL_FAILURE(choose_players(next, "1"));
    expect_listing(next, {"Bo    100", "Cy    50", "    0"});
}

// A line as the screen shows it: a row for each 80 columns.
lines as_rows(const std::string& line)
{
    lines rows;
    // Each piece is trimmed as screen_lines trims rows: a 170-character line gives rows of 80, 80
    // and 10.
    for (std::size_t start = 0; start < line.size(); start += 80) {
        std::string row = line.substr(start, 80);
        row.erase(row.find_last_not_of(' ') + 1);
        rows.push_back(row);
    }
    return rows;
}

// Opened as a lock, a fifo would wait for a writer that never comes. The
// note names the table by its full path, and says why.
TEST(front_end_in_a_terminal, fifo_named_as_the_lock_fails_the_save_without_holding_the_game_up)
{
    scratch_directory folder;
    folder.write_file(std::string(scores_file), table_for_third_place);
    // The fifo takes the lock file's name before the game starts.
    ASSERT_EQ(::mkfifo((folder.path() + "/highscor.sco.lock").c_str(), 0644), 0);
    terminal_session s({.directory = folder.path()});
    ASSERT_NO_FATAL_FAILURE(quit_at_once(s));
    ASSERT_NO_FATAL_FAILURE(type_line(s, player1_prompt, "Zed"));
    lines block = {"Bo    100", "Cy    50", "Zed    0"};
    // The note's length depends on the scratch folder's path, so as_rows splits it into the rows
    // it fills on the screen.
    for (const std::string& row : as_rows("(The high scores could not be saved in " + folder.path() +
                                          "/highscor.sco: highscor.sco.lock is not a regular file.)"))
        block.push_back(row);
    block.push_back("Press space to quit...");
    EXPECT_TRUE(s.wait_until([&] { return shows_block(s, block); })) << s.screen_text();
    s.type(" ");
    EXPECT_EQ(s.wait_exit(), exited_with(0)) << s.screen_text();
    // The failed save leaves the table file byte for byte as it was.
    EXPECT_EQ(folder.read_file(std::string(scores_file)), table_for_third_place);
}

// A save that another game keeps waiting for the lock gives up at the
// first ending the player asks for, and the game ends by it, the table as
// the other game leaves it.
TEST(front_end_in_a_terminal, a_save_waiting_for_another_games_lock_ends_at_the_first_ending_signal)
{
    struct ending {
        const char* name;
        int signal;
        bool typed;  // Ctrl+C at the keyboard, or the signal sent
    };
    for (const ending& asked : {ending{"ctrl_c", SIGINT, true}, ending{"sigterm", SIGTERM, false}}) {
        SCOPED_TRACE(asked.name);
        scratch_directory folder;
        folder.write_file(std::string(scores_file), table_for_third_place);
        // The test takes the lock before the game starts and holds it to the end. O_CLOEXEC keeps
        // the descriptor from passing into processes started with exec.
        const int lock =
            ::open((folder.path() + "/highscor.sco.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        terminal_session s({.directory = folder.path()});
        ASSERT_NO_FATAL_FAILURE(quit_at_once(s));
        ASSERT_NO_FATAL_FAILURE(type_line(s, player1_prompt, "Zed"));
        // Waits until the game is seen blocked on the lock (or, where that cannot be seen, a short
        // while), so the ending comes while the save waits.
        ASSERT_TRUE(until_it_waits_for_a_lock(s.pid()));
        if (asked.typed)
            s.type(key_ctrl_c);
        else
            s.signal(asked.signal);
        // The game must end by the signal itself within five seconds, not hang waiting for the
        // lock.
        EXPECT_EQ(s.wait_exit(std::chrono::seconds(5)), killed_by(asked.signal)) << s.screen_text();
        expect_terminal_restored(s);
        ::close(lock);
        // The lock is released only after the game has ended, so the game never got to write the
        // table.
        EXPECT_EQ(folder.read_file(std::string(scores_file)), table_for_third_place);
    }
}

TEST(front_end_in_a_terminal, ctrl_c_adds_nothing_to_the_shell_screen)
{
    terminal_session s(after_shell_output("echo before the game"));
    ASSERT_NO_FATAL_FAILURE(choose_players(s, "1"));
    s.type("1");
    ASSERT_NO_FATAL_FAILURE(wait_for_play(s));
    s.type(key_ctrl_c);
    EXPECT_EQ(s.wait_exit(), killed_by(SIGINT));

    EXPECT_FALSE(s.alternate_screen());
    // Only the shell's line stays on the main screen; nothing the game drew remains after Ctrl+C.
    lines before(25);
    before[0] = "before the game";
    EXPECT_EQ(screen_lines(s), before) << s.screen_text();
}

}  // namespace
