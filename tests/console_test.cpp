#include "game_fixture.h"

#include "console/escapes.h"
#include "console/playfield.h"
#include "game/tick.h"

#include <iostream>
#include <ostream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using console_test = game_test;

TEST_F(console_test, extended_keys_come_as_zero_then_scan_code_and_ready_consumes_nothing)
{
    memory_device_type("\x1b[Ax");
    EXPECT_TRUE(console_key_ready());
    EXPECT_TRUE(console_key_ready());
    EXPECT_EQ(console_read_key(), 0);
    EXPECT_TRUE(console_key_ready());  // the scan code still waits
    EXPECT_EQ(console_read_key(), 72);
    EXPECT_EQ(console_read_key(), 'x');
    EXPECT_FALSE(console_key_ready());
}

// Ctrl+L is the console's own: no key wait, key check or line sees it,
// and the next picture to go paints the whole screen again.
TEST_F(console_test, ctrl_l_is_never_a_key_and_paints_everything_again)
{
    std::cout << "Name: ";
    console_sleep(0ms);
    const std::size_t before = memory_device_output().size();
    memory_device_type("\x0c");
    EXPECT_FALSE(console_key_ready());
    console_sleep(0ms);
    const std::string repaint = memory_device_output().substr(before);
    EXPECT_NE(repaint.find(clear_window), std::string::npos);
    EXPECT_NE(repaint.find("Name: "), std::string::npos);

    memory_device_type("a\x0c\x0c"
                       "b");
    EXPECT_EQ(console_read_key(), 'a');
    EXPECT_EQ(console_read_key(), 'b');
    memory_device_type("Jo\x0c"
                       "e\n");
    std::string name;
    std::cin >> name;
    EXPECT_EQ(name, "Joe");
}

TEST_F(console_test, lone_escape_is_a_key_after_a_short_wait)
{
    memory_device_type("\x1b");
    memory_device_type("q", 200ms);
    EXPECT_FALSE(console_key_ready());  // it may still be the start of an arrow
    EXPECT_EQ(console_read_key(), 27);
    EXPECT_LE(memory_device_slept(), 60ms);
    EXPECT_EQ(console_read_key(), 'q');
}

TEST_F(console_test, answers_and_strings_from_the_terminal_are_never_keys)
{
    memory_device_type("a\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"
                       "b\x1bPq#0;2;0;0;0#0!40~\x1b\\"
                       "c\x1b]0;quit\x07"
                       "d\x1b_Gq=2\x1b\\e");
    for (const int key : {'a', 'b', 'c', 'd', 'e'})
        EXPECT_EQ(console_read_key(), key);
}

TEST_F(console_test, a_string_that_does_not_end_within_a_second_was_typed_keys)
{
    memory_device_type("\x1bPq");  // Alt+Shift+P, then q
    memory_device_type("x", 3000ms);
    EXPECT_EQ(console_read_key(), 27);
    EXPECT_GE(memory_device_slept(), 1000ms);
    EXPECT_LT(memory_device_slept(), 1100ms);
    EXPECT_EQ(console_read_key(), 'P');
    EXPECT_EQ(console_read_key(), 'q');
    EXPECT_EQ(console_read_key(), 'x');
}

TEST_F(console_test, a_long_string_goes_as_it_comes_until_its_end_or_a_quiet_second)
{
    memory_device_type("\x1bP");
    for (int piece = 0; piece < 256; ++piece)
        memory_device_type(std::string(4096, 'q'), 1ms);
    memory_device_type("\x1b");
    memory_device_type("\\x", 10ms);
    EXPECT_EQ(console_read_key(), 'x');

    memory_device_type("\x1b]" + std::string(500, 'q'));
    memory_device_type("y", 500ms);  // still inside it
    memory_device_type("z", 1500ms);
    EXPECT_EQ(console_read_key(), 'z');
}

TEST_F(console_test, sequence_split_across_two_reads_is_one_key)
{
    memory_device_type("\x1b[");
    memory_device_type("D", 10ms);
    EXPECT_EQ(console_read_key(), 0);
    EXPECT_EQ(console_read_key(), 75);
}

TEST_F(console_test, words_left_on_a_line_wait_for_the_next_extraction)
{
    memory_device_type("Ann Lee\n");
    memory_device_type("k");
    std::string first;
    std::string second;
    std::cin >> first;
    EXPECT_EQ(console_read_key(), 'k');  // a key read does not eat the rest of the line
    std::cin >> second;
    EXPECT_EQ(first, "Ann");
    EXPECT_EQ(second, "Lee");
}

TEST_F(console_test, a_line_typed_ahead_of_the_prompt_is_still_read_and_shown)
{
    memory_device_type("6");
    memory_device_type("10 450\r");
    EXPECT_EQ(console_read_key(), '6');
    console_key_ready();  // the rest of the typing is already in
    int lasers = 0;
    int speed = 0;
    std::cin >> lasers >> speed;
    EXPECT_EQ(lasers, 10);
    EXPECT_EQ(speed, 450);
    EXPECT_EQ(row(1).substr(0, 6), "10 450");
}

TEST_F(console_test, end_of_input_fails_the_extraction_and_ends_a_key_wait)
{
    std::string name = "kept";
    std::cin >> name;
    EXPECT_TRUE(std::cin.fail());
    EXPECT_EQ(name, "kept");
    EXPECT_THROW(console_read_key(), console_exit);
}

// A look at the keyboard never throws: once it has gone, a key is said to
// wait, and the read that follows ends the game, wherever it is.
TEST_F(console_test, once_the_keyboard_has_gone_a_key_waits_and_reading_it_ends_the_game)
{
    EXPECT_THROW(console_read_key(), console_exit);
    bool ready = false;
    EXPECT_NO_THROW(ready = console_key_ready());
    EXPECT_TRUE(ready);
    EXPECT_THROW(console_read_key(), console_exit);
}

TEST_F(console_test, control_bytes_in_text_are_shown_in_caret_form)
{
    std::cout << "a\x1b[2Jb" << std::flush;
    console_sleep(0ms);
    EXPECT_EQ(row(1).substr(0, 6), "a^[[2J");
    EXPECT_EQ(memory_device_output().find("\x1b[2J"), std::string::npos);
}

TEST_F(console_test, positions_outside_the_window_leave_the_cursor)
{
    console_goto(5, 3);
    console_goto(81, 3);
    console_goto(5, 26);
    console_goto(0, 1);
    std::cout << 'x';
    EXPECT_EQ(at(5, 3).text(), "x");
}

TEST_F(console_test, running_text_stays_where_it_was_written_before_a_move)
{
    std::cout << "ab";
    console_goto(3, 5);
    std::cout << "c";
    console_sleep(0ms);
    EXPECT_EQ(trimmed(memory_device_row(1)), "ab");
    EXPECT_EQ(trimmed(memory_device_row(5)), "  c");
    EXPECT_EQ(trimmed(row(5)), "  c");
}

TEST_F(console_test, play_screen_reaches_the_terminal_in_one_write_per_tick)
{
    console_begin_play();
    console_clear();
    const int before = memory_device_writes();
    for (int column = 1; column <= 40; ++column) {
        console_goto(column, 10);
        std::cout << '*';
    }
    EXPECT_EQ(memory_device_writes(), before);
    console_sleep(30ms);
    EXPECT_EQ(memory_device_writes(), before + 1);
    console_sleep(30ms);  // nothing changed: nothing sent
    EXPECT_EQ(memory_device_writes(), before + 1);
    EXPECT_EQ(memory_device_slept(), 60ms);
}

TEST_F(console_test, window_made_small_during_play_holds_until_it_is_large_again)
{
    console_begin_play();
    console_clear();
    console_goto(60, 1);
    std::cout << '|';
    memory_device_resize({80, 23}, 10ms);
    memory_device_resize({100, 30}, 500ms);
    console_sleep(30ms);
    const std::string& sent = memory_device_output();
    EXPECT_NE(sent.find("at least 80x24; this one is 80x23"), std::string::npos);
    EXPECT_GE(memory_device_slept(), 510ms);  // held, no tick ran meanwhile
    // The play screen is painted again afterwards.
    EXPECT_EQ(trimmed(memory_device_row(1)), std::string(59, ' ') + '|');
    for (int line = 2; line <= SCREEN_ROWS; ++line)
        EXPECT_EQ(trimmed(memory_device_row(line)), "") << "row " << line;
}

TEST_F(console_test, arrows_typed_ahead_of_a_name_do_not_become_letters)
{
    memory_device_type("\x1b[A\x1b[D\x1b");
    console_key_ready();
    memory_device_type("bob\n");
    std::string name;
    std::cin >> name;
    EXPECT_EQ(name, "bob");
}

TEST_F(console_test, window_made_small_at_a_prompt_holds_then_takes_the_line)
{
    memory_device_resize({60, 20});
    memory_device_type("5\n");
    memory_device_resize({80, 25}, 100ms);
    int value = 0;
    std::cin >> value;
    EXPECT_EQ(value, 5);
    EXPECT_NE(memory_device_output().find("this one is 60x20"), std::string::npos);
}

TEST_F(console_test, a_utf8_name_is_one_cell_a_letter_and_paints_again_as_typed)
{
    std::cout << "Jos\xC3\xA9!" << std::flush;
    console_sleep(0ms);
    EXPECT_EQ(row(1).substr(0, 6), "Jos\xC3\xA9!");
    EXPECT_EQ(at(5, 1).text(), "!");
    const std::size_t before = memory_device_output().size();
    memory_device_suspend();
    memory_device_type("k");
    EXPECT_EQ(console_read_key(), 'k');
    EXPECT_NE(memory_device_output().find("Jos\xC3\xA9!", before), std::string::npos);
}

// Running text is placed as it comes, but a character written a byte at a
// time is still one; one cut short by a move shows as the bytes it has.
TEST_F(console_test, a_character_written_in_pieces_is_one_cell_and_one_cut_short_shows_its_bytes)
{
    std::cout << "Jos" << '\xC3';
    std::cout << '\xA9' << '!';
    console_goto(1, 3);
    std::cout << '\xC3';
    console_goto(1, 5);
    console_sleep(0ms);
    EXPECT_EQ(row(1).substr(0, 6), "Jos\xC3\xA9!");
    EXPECT_EQ(at(5, 1).text(), "!");
    EXPECT_EQ(trimmed(memory_device_row(1)), "Jos\xC3\xA9!");
    EXPECT_EQ(trimmed(memory_device_row(3)), "\xE2\x94\x9C") << "0xC3 alone, as code page 437 shows it";
}

TEST_F(console_test, escape_waits_50_ms_for_the_rest_of_its_sequence)
{
    struct gap_case {
        std::chrono::milliseconds gap;
        std::vector<int> keys;
    };
    const gap_case cases[] = {{49ms, {0, 72}}, {50ms, {27, '[', 'A'}}};
    for (const gap_case& test : cases) {
        SCOPED_TRACE(test.gap.count());
        // The console on the last terminal sends its last request there.
        console_close();
        memory_device_reset();
        console_open();
        memory_device_type("\x1b");
        memory_device_type("[A", test.gap);
        std::vector<int> keys;
        for (std::size_t n = 0; n < test.keys.size(); ++n)
            keys.push_back(console_read_key());
        EXPECT_EQ(keys, test.keys);
    }
}

// A packet held back on the way may split the answer the game waits for
// after its ESC: while one is owed, the ESC waits until it is due.
TEST_F(console_test, escape_waits_for_an_answer_owed)
{
    memory_device_answer_requests(true);
    memory_device_answer_after(300ms);
    std::cout << "Name: ";
    console_sleep(400ms);
    EXPECT_FALSE(console_key_ready()) << "the answer is taken in";
    std::cout << "Ann";
    console_sleep(0ms);  // asks again: an answer is owed until 300 ms and a little after
    memory_device_type("\x1b");
    memory_device_type("[?1;2c", 200ms);
    memory_device_type("x", 10ms);
    EXPECT_EQ(console_read_key(), 'x');
}

struct edit_case {
    const char* name;
    std::string typed;
    std::string line;
};

// A failing case is named by its name, not by its bytes.
void PrintTo(const edit_case& param, std::ostream* out) { *out << param.name; }

const edit_case edit_cases[] = {
    {"backspace",
     "Annn\x7f\x7f"
     "e\r",
     "Ane"},
    {"control_h", "Ax\by\r", "Ay"},
    {"backspace_on_nothing", "\x7f\x7fok\r", "ok"},
    {"ctrl_u_takes_the_line",
     "junk\x15"
     "Bob\r",
     "Bob"},
    {"ctrl_w_takes_a_word",
     "Ann Lee\x17"
     "Bo\r",
     "Ann Bo"},
    {"ctrl_w_takes_the_blanks_before_it_too", "Ann Lee  \x17\r", "Ann "},
    {"an_accented_letter_goes_whole",
     "Jos\xc3\xa9\x7f"
     "e\r",
     "Jose"},
    {"a_wide_letter_goes_whole", "\xe5\xb1\xb1\xe7\x94\xb0\x7f\r", "\xe5\xb1\xb1"},
    {"arrows_do_nothing", "a\x1b[Cb\x1b[Dc\r", "abc"},
    {"a_tab_is_a_blank", "a\tb\n", "a b"},
};

class line_editing_test : public game_test, public testing::WithParamInterface<edit_case> {};

// Typed ahead of the prompt or at it, a key at a time, the line reads the
// same, and the terminal shows the prompt with the line as edited.
TEST_P(line_editing_test, edits_the_line_and_its_echo)
{
    const edit_case& edit = GetParam();
    for (const bool ahead : {true, false}) {
        SCOPED_TRACE(ahead ? "typed ahead" : "typed at the prompt");
        // The console on the last terminal sends its last request there.
        console_close();
        memory_device_reset();
        console_open();
        if (ahead) {
            memory_device_type(edit.typed);
            console_key_ready();
        }
        else {
            for (char key : edit.typed)
                memory_device_type(std::string(1, key), 20ms);
        }
        std::cout << "Name: ";
        std::string line;
        std::getline(std::cin, line);
        EXPECT_EQ(line, edit.line);
        EXPECT_EQ(trimmed(memory_device_row(1)), trimmed("Name: " + edit.line));
        EXPECT_EQ(trimmed(row(1)), trimmed("Name: " + edit.line));
    }
}

INSTANTIATE_TEST_SUITE_P(keys, line_editing_test, testing::ValuesIn(edit_cases),
                         [](const testing::TestParamInfo<edit_case>& param) { return param.param.name; });

// Backspace takes back what one character put on the screen. In UTF-8 the
// bytes E9 BB begin a character that the Backspace cuts short; in a Latin-1
// or C locale they are two letters, and only the second goes.
TEST_F(console_test, backspace_takes_back_one_character_as_the_terminal_counts_them)
{
    struct locale_case {
        bool utf8;
        std::string line;
    };
    const locale_case cases[] = {{true, "aZ"}, {false, "a\xE9Z"}};
    for (const locale_case& test : cases) {
        SCOPED_TRACE(test.utf8 ? "UTF-8" : "one byte a character");
        memory_device_reset();
        memory_device_speak_utf8(test.utf8);
        console_open();
        memory_device_type("a\xE9\xBB\bZ\r");
        std::cout << "Name: ";
        std::string line;
        std::getline(std::cin, line);
        EXPECT_EQ(line, test.line);
        EXPECT_EQ(trimmed(row(1)), "Name: " + test.line);
        if (test.utf8) {
            EXPECT_EQ(trimmed(memory_device_row(1)), "Name: " + test.line);
        }
    }
}

TEST_F(console_test, ctrl_d_on_an_empty_line_ends_the_input_and_elsewhere_does_nothing)
{
    memory_device_type("ab\x04\r\x04");
    std::string line;
    std::getline(std::cin, line);
    EXPECT_EQ(line, "ab");
    EXPECT_FALSE(std::getline(std::cin, line));
}

// The terminal takes part of a frame, then nothing, for half a second: the
// ticks keep their pace, and afterwards it shows what the game has drawn.
TEST_F(console_test, a_terminal_that_stops_taking_output_costs_frames_not_pace)
{
    for (const std::size_t taken : {std::size_t{100}, std::size_t{0}}) {
        SCOPED_TRACE(taken);
        // The console on the last terminal sends its last request there.
        console_close();
        memory_device_reset();
        console_open();
        new_game();
        settings.baddie_count = 20;
        console_hide_cursor();
        console_begin_play();
        console_clear();
        draw_separator();
        console_sleep(0ms);
        memory_device_stall(taken, 500ms);
        const std::size_t before = memory_device_output().size();
        for (int tick = 0; tick < 30; ++tick) {
            play_tick();
            console_sleep(30ms);
            if (tick == 10) {
                EXPECT_EQ(memory_device_output().size(), before + taken) << "nothing more while stalled";
            }
        }
        EXPECT_EQ(memory_device_slept(), 30 * 30ms);
        for (int line = 1; line <= SCREEN_ROWS; ++line)
            EXPECT_EQ(memory_device_row(line), row(line)) << "row " << line;
    }
}

TEST_F(console_test, q_at_the_small_window_notice_before_the_title_ends_the_game)
{
    console_close();
    memory_device_reset({70, 25});
    memory_device_type("xq");
    try {
        console_open();
        ADD_FAILURE() << "the console opened in a window too small";
    }
    catch (const console_exit& end) {
        EXPECT_EQ(end.status, 0);
        EXPECT_EQ(end.message, "");
    }
    EXPECT_NE(memory_device_output().find("this one is 70x25.\r\nEnlarge it to go on, or press q to quit."),
              std::string::npos);
}

}  // namespace
