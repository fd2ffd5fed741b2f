/*
 * Drives render_changes against a libvterm emulator standing in for a real terminal. Each frame is
 * checked cell by cell and pen by pen: the renderer's own record of the screen (the session's
 * shown picture) and what the emulator displays must both match the wanted picture. The emulator's
 * cursor must match shown's cursor, and no line may scroll. Pictures come from a seeded pretend
 * game, fixed strokes, running text and the real game fixture. Byte counts are bounded above by
 * changed_runs_bytes and compared with exact_frame_bytes, the cost of the best order of a frame's
 * runs. Parameterised tests run over the four styles: UTF-8 or 8-bit, colour or mono.
 */
#include "console/screen_diff.h"

#include "changed_runs.h"
#include "console/canvas.h"
#include "console/encoding.h"
#include "console/escapes.h"
#include "console/playfield.h"
#include "game/keys.h"
#include "game/tick.h"
#include "game_fixture.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

// A failing case names the terminal it was drawn for.
void PrintTo(const terminal_style& style, std::ostream* out)
{
    *out << (style.utf8 ? "UTF-8" : "8-bit") << (style.colour ? " in colour" : " in mono");
}

namespace {

// Shared by every emulator, because the callbacks get no per-emulator data; building any emulator
// resets it, so it counts the scrolls of whatever was fed since the latest emulator was made.
int scrolled_lines = 0;

// libvterm's screen calls this for each line pushed off the top into scrollback; the line's cells
// are ignored, only the count matters.
int count_scroll(int, const VTermScreenCell*, void*)
{
    ++scrolled_lines;
    return 1;
}

// Zero-initialised so that scrollback pushes are the only event hooked; every other callback stays
// null.
VTermScreenCallbacks make_callbacks()
{
    VTermScreenCallbacks callbacks{};
    callbacks.sb_pushline = count_scroll;
    return callbacks;
}

// Built once at namespace scope so the pointer handed to each emulator's screen outlives it.
const VTermScreenCallbacks emulator_callbacks = make_callbacks();

// A terminal in memory: it gets the rendered bytes and is then read back
// cell by cell. Lines scrolled off the top are counted.
struct emulator {
    VTerm* terminal;
    VTermScreen* window;

    // Sized from SCREEN_ROWS and SCREEN_COLUMNS like the picture; the encoding is chosen before
    // the hard reset clears the screen, and the scroll count is zeroed last.
    explicit emulator(bool utf8) : terminal(vterm_new(SCREEN_ROWS, SCREEN_COLUMNS))
    {
        vterm_set_utf8(terminal, utf8 ? 1 : 0);
        window = vterm_obtain_screen(terminal);
        vterm_screen_set_callbacks(window, &emulator_callbacks, nullptr);
        vterm_screen_reset(window, 1);
        scrolled_lines = 0;
    }
    // The emulator owns its VTerm and frees it once, which is why copying is deleted.
    ~emulator() { vterm_free(terminal); }
    emulator(const emulator&) = delete;
    emulator& operator=(const emulator&) = delete;

    void feed(const std::string& bytes) { vterm_input_write(terminal, bytes.data(), bytes.size()); }

    // Takes the picture's 1-based column and row and converts them to libvterm's 0-based,
    // row-first position: at(80, 25) reads VTermPos{24, 79}.
    VTermScreenCell at(int column, int row) const
    {
        VTermScreenCell found{};
        vterm_screen_get_cell(window, VTermPos{row - 1, column - 1}, &found);
        return found;
    }

    // Returns libvterm's 0-based position; callers add 1 to compare it with a picture's cursor.
    VTermPos cursor() const
    {
        VTermPos position{};
        vterm_state_get_cursorpos(vterm_obtain_state(terminal), &position);
        return position;
    }
};

// The character the terminal should show for a cell: its bytes read back.
std::uint32_t shown_character(const cell& expected, bool utf8)
{
    // Only the first character of the cell is decoded, so a combining mark stored after it is not
    // compared here.
    const std::string_view bytes = expected.text();
    if (bytes.empty())
        return 0;
    const auto lead = static_cast<unsigned char>(bytes[0]);
    // In 8-bit mode every byte is one character, so the lead byte is the answer; ASCII is the same
    // in both modes.
    if (!utf8 || lead < 0x80)
        return lead;
    // The lead byte gives the UTF-8 length and masks off its own length bits. For bytes 0xc3 0xa9:
    // length 2, 0xc3 & 0x1f = 0x03, then (0x03 << 6) | 0x29 = 0xe9.
    const std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
    std::uint32_t character = lead & (0x7fu >> length);
    // Stops at the cell's end, so a truncated sequence yields its partial value instead of reading
    // past the bytes.
    for (std::size_t each = 1; each < length && each < bytes.size(); ++each)
        character = character << 6 | (static_cast<unsigned char>(bytes[each]) & 0x3fu);
    return character;
}

// The sequence that sets an ink whatever the terminal's ink was before.
std::string ink_sequence(ink colour, terminal_style style)
{
    // Mono terminals get no colour bytes at all; later checks expect this to be empty.
    if (!style.colour)
        return {};
    // The switch is asked for from an ink that differs from the target (status, or ship when the
    // target is status), so it sets the ink rather than assuming one.
    return std::string(ink_switch(colour == ink::status ? ink::ship : ink::status, colour));
}

// Reads libvterm's pen for a cell. Status inks must be bold and all others not; plain and status
// use the default foreground, and the rest use fixed palette indices.
bool pen_matches(const VTermScreenCell& found, ink colour)
{
    const bool bold = colour == ink::status || colour == ink::status2;
    if (found.attrs.bold != (bold ? 1u : 0u))
        return false;
    switch (colour) {
    case ink::plain:
    case ink::status:
        return VTERM_COLOR_IS_DEFAULT_FG(&found.fg);
    case ink::ship:
        return VTERM_COLOR_IS_INDEXED(&found.fg) && found.fg.indexed.idx == 2;
    case ink::shot:
        return VTERM_COLOR_IS_INDEXED(&found.fg) && found.fg.indexed.idx == 5;
    case ink::enemy:
        return VTERM_COLOR_IS_INDEXED(&found.fg) && found.fg.indexed.idx == 1;
    case ink::separator:
        return VTERM_COLOR_IS_INDEXED(&found.fg) && found.fg.indexed.idx == 4;
    case ink::ship2:
    case ink::status2:
        // ship2 and status2 share index 6 and are told apart only by the bold check above.
        return VTERM_COLOR_IS_INDEXED(&found.fg) && found.fg.indexed.idx == 6;
    }
    return false;
}

// Looks for an SGR sequence. At each ESC [ it skips parameter and intermediate bytes up to the
// first final byte in 0x40–0x7e, and answers true if that byte is 'm'. So "\x1b[10;80H" does not
// count, but "\x1b[1m" does.
bool has_colour_sequence(const std::string& bytes)
{
    for (std::size_t at = 0; at + 1 < bytes.size(); ++at) {
        if (bytes[at] != '\x1b' || bytes[at + 1] != '[')
            continue;
        std::size_t end = at + 2;
        while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e))
            ++end;
        if (end < bytes.size() && bytes[end] == 'm')
            return true;
    }
    return false;
}

// What render_changes believes and what the emulator shows, side by side.
struct session {
    // Style and emulator are fixed for the session's life; shown carries over between frames, so
    // each frame is diffed against the previous one.
    terminal_style style;
    emulator terminal;
    // Handed to render_changes as the terminal's contents and cursor; expect_terminal_shows
    // requires it to end equal to the wanted picture.
    picture shown;
    std::string sent;

    explicit session(terminal_style chosen) : style(chosen), terminal(chosen.utf8) {}

    void show(picture& wanted)
    {
        // Cleared first so that sent holds only this frame's bytes, which the cost checks measure.
        sent.clear();
        render_changes(shown, wanted, style, sent);
        terminal.feed(sent);
    }
};

// Reports at most five mismatched cells, so one broken frame does not flood the log. It also
// checks the cursor and that nothing scrolled since the emulator was built.
void expect_terminal_shows(const session& run, const picture& wanted)
{
    int mismatches = 0;
    for (int row = 1; row <= SCREEN_ROWS && mismatches < 5; ++row)
        for (int column = 1; column <= SCREEN_COLUMNS && mismatches < 5; ++column) {
            const cell& expected = picture_at(wanted, column, row);
            if (expected.width == 0)
                continue;  // the right half of a wide character
            const VTermScreenCell found = run.terminal.at(column, row);
            // An emulator cell never written reads as 0 and is compared as a space.
            const std::uint32_t character = found.chars[0] == 0 ? ' ' : found.chars[0];
            // Pens are compared only in colour and only on non-blank cells, since a blank's ink
            // cannot be seen.
            const bool coloured = run.style.colour && expected.text() != " ";
            if (character != shown_character(expected, run.style.utf8) ||
                (coloured && !pen_matches(found, expected.colour))) {
                ADD_FAILURE() << "cell (" << column << ", " << row << "): terminal shows U+" << std::hex
                              << character << std::dec << ", picture holds " << expected.text() << " in ink "
                              << static_cast<int>(expected.colour);
                ++mismatches;
            }
            // The renderer's record must agree with the wanted picture, not only with the
            // emulator.
            if (picture_at(run.shown, column, row) != expected) {
                ADD_FAILURE() << "shown differs from wanted at (" << column << ", " << row << ")";
                ++mismatches;
            }
        }
    const VTermPos cursor = run.terminal.cursor();
    // The emulator's 0-based cursor plus one must equal shown's 1-based column and row.
    EXPECT_EQ(cursor.col + 1, run.shown.column) << "shown's cursor column";
    EXPECT_EQ(cursor.row + 1, run.shown.row) << "shown's cursor row";
    EXPECT_EQ(scrolled_lines, 0) << "the terminal scrolled";
}

// Draws as the play screen does: a byte a cell, in code page 437.
void put(picture& drawn, int column, int row, std::string_view text, ink colour = ink::plain,
         bool utf8 = true)
{
    // The ink is set before moving, so every cell put carries it. Newlines and tabs move the
    // cursor through the picture's own rules; every other byte becomes one cell through
    // glyph_cell.
    drawn.colour = colour;
    picture_goto(drawn, column, row);
    for (char byte : text) {
        if (byte == '\n')
            picture_newline(drawn);
        else if (byte == '\t')
            picture_tab(drawn);
        else
            picture_put(drawn, glyph_cell(static_cast<unsigned char>(byte), utf8));
    }
}

// A few ticks' worth of what the game draws: enemies falling, shots rising,
// a ship sliding along the bottom, status numbers growing and shrinking, and
// now and then a glyph in the last column or on the bottom row.
struct pretend_game {
    // One moving glyph at a 1-based column and row.
    struct thing {
        int x;
        int y;
        unsigned char glyph;
    };

    // A fixed seed makes every run draw the same frames.
    std::mt19937 random{20240611};
    std::vector<thing> enemies;
    std::vector<thing> shots;
    int ship_x = 28;
    int score = 0;
    int health = 100;
    bool utf8;
    picture drawn;

    // Uniform enough for a test: 0 to sides − 1 by modulo.
    int roll(int sides) { return static_cast<int>(random() % static_cast<unsigned>(sides)); }

    void draw(int column, int row, std::string_view text, ink colour = ink::plain)
    {
        put(drawn, column, row, text, colour, utf8);
    }

    explicit pretend_game(bool in_utf8) : utf8(in_utf8)
    {
        // The separator fills column 60 on every row; enemies start in columns 1–59 and rows 1–24,
        // with glyph bytes 0xe8 to 0xef.
        for (int row = 1; row <= SCREEN_ROWS; ++row)
            draw(60, row, "|", ink::separator);
        for (int each = 0; each < 14; ++each)
            enemies.push_back({1 + roll(59), 1 + roll(24), static_cast<unsigned char>(0xe8 + roll(8))});
    }

    void tick()
    {
        // Old positions are blanked before anything moves, so each frame holds both the erasures
        // and the new draws, as the game's frames do.
        draw(ship_x, 25, "   ");
        for (const thing& enemy : enemies)
            draw(enemy.x, enemy.y, " ");
        for (const thing& shot : shots)
            draw(shot.x, shot.y, " ");

        // An enemy passing row 24 respawns on row 1 in a random column with a new glyph.
        for (thing& enemy : enemies)
            if (++enemy.y > 24)
                enemy = {1 + roll(59), 1, static_cast<unsigned char>(0xe8 + roll(8))};
        // Shots rise a row each tick and are dropped once they would reach row 1.
        std::erase_if(shots, [](thing& shot) { return --shot.y < 2; });
        // The ship moves −2 to +2 and is clamped to 1–57, so its three cells end by column 59,
        // left of the separator.
        ship_x = std::clamp(ship_x + roll(5) - 2, 1, 57);
        // A new shot starts on row 24 above the ship's middle cell.
        if (roll(3) == 0)
            shots.push_back({ship_x + 1, 24, '|'});
        // The score can fall below zero, so its text grows and shrinks by digits and a sign.
        score += roll(400) - 150;
        health -= roll(3) == 0 ? 1 : 0;

        for (const thing& shot : shots)
            draw(shot.x, shot.y, "|", ink::shot);
        draw(ship_x, 25, "/=\\", ink::ship);
        for (const thing& enemy : enemies)
            draw(enemy.x, enemy.y, std::string(1, static_cast<char>(enemy.glyph)), ink::enemy);
        // Status lines start at column 62 and use a tab and a trailing newline, exercising
        // picture_tab and picture_newline in the side panel.
        draw(62, 2, "Health:\t " + std::to_string(health), ink::status);
        draw(62, 3, "Score:\t " + std::to_string(score) + "\n", ink::status);
        draw(62, 4, "Level:\t " + std::to_string(1 + score / 10000) + "\n", ink::status);

        // One tick in four puts a glyph in column 80 on any row, 1–25, and one in four puts one on
        // row 25 in columns 61–80: the cells where a terminal can wrap or scroll.
        if (roll(4) == 0)
            draw(80, 1 + roll(25), std::string(1, static_cast<char>('a' + roll(26))), ink::enemy);
        if (roll(4) == 0)
            draw(61 + roll(20), 25, std::string(1, static_cast<char>('A' + roll(26))), ink::status);
    }
};

// Gives readable suite names such as utf8_colour or ascii_mono; failure messages use PrintTo
// instead.
std::string style_name(const testing::TestParamInfo<terminal_style>& info)
{
    return std::string(info.param.utf8 ? "utf8" : "ascii") + (info.param.colour ? "_colour" : "_mono");
}

class every_style : public testing::TestWithParam<terminal_style> {};

INSTANTIATE_TEST_SUITE_P(screen_diff, every_style,
                         testing::Values(terminal_style{true, true}, terminal_style{true, false},
                                         terminal_style{false, true}, terminal_style{false, false}),
                         style_name);

// Three hundred ticks of the pretend game, each diffed against the last frame shown.
TEST_P(every_style, frames_of_play_reach_the_terminal)
{
    session run(GetParam());
    pretend_game game(GetParam().utf8);
    for (int tick = 0; tick < 300; ++tick) {
        SCOPED_TRACE("tick " + std::to_string(tick));
        game.tick();
        // The yardstick is taken before show, because show changes shown.
        const std::size_t yardstick = changed_runs_bytes(run.shown, game.drawn, run.style);
        run.show(game.drawn);
        expect_terminal_shows(run, game.drawn);
        // The renderer must send no more bytes than the changed-runs yardstick.
        EXPECT_LE(run.sent.size(), yardstick);
        if (!run.style.colour) {
            EXPECT_FALSE(has_colour_sequence(run.sent));
        }
        // Stops at the first failing tick; later frames would repeat the same failure.
        if (HasFailure())
            break;
    }
}

TEST_P(every_style, an_unchanged_picture_sends_nothing)
{
    session run(GetParam());
    pretend_game game(GetParam().utf8);
    for (int tick = 0; tick < 5; ++tick)
        game.tick();
    // An 'x' in column 80 leaves the terminal waiting to wrap, the hardest state in which to send
    // nothing.
    put(game.drawn, 80, 7, "x", ink::enemy);  // leaves the cursor waiting to wrap
    run.show(game.drawn);
    ASSERT_FALSE(run.sent.empty());

    // After one show, nothing is left to send: both the yardstick and the second frame's bytes are
    // zero.
    EXPECT_EQ(changed_runs_bytes(run.shown, game.drawn, run.style), 0u);
    run.show(game.drawn);
    EXPECT_EQ(run.sent, "");
}

// Rows 24 and 25 and column 80 are filled five times over, ending each frame in the bottom-right
// cell. The top row's text must stay on row 1 throughout.
TEST_P(every_style, the_last_column_and_the_bottom_row_never_scroll)
{
    session run(GetParam());
    picture wanted;
    put(wanted, 1, 1, "top row stays on top");
    run.show(wanted);

    for (char fill = 'a'; fill <= 'e'; ++fill) {
        SCOPED_TRACE(std::string("fill ") + fill);
        for (int row = 1; row <= SCREEN_ROWS; ++row)
            put(wanted, 80, row, std::string(1, fill), ink::enemy);
        put(wanted, 1, 24, std::string(SCREEN_COLUMNS, fill), ink::ship);
        put(wanted, 1, 25, std::string(SCREEN_COLUMNS, static_cast<char>(fill - 'a' + 'A')), ink::status);
        run.show(wanted);
        expect_terminal_shows(run, wanted);
        // After the bottom-right cell is written, the renderer must record that the cursor waits
        // to wrap.
        EXPECT_TRUE(run.shown.wrap_pending);
    }
}

TEST(screen_diff, after_the_last_column_only_an_absolute_move_is_trusted)
{
    // UTF-8 mono, so the expected bytes carry no colour switches.
    session run({true, false});
    picture wanted;
    put(wanted, 80, 10, "x");
    put(wanted, 80, 11, "y");
    run.show(wanted);
    // After 'x' in column 80, even the cell directly below is reached by an absolute move
    // ("\x1b[11;80H", row then column) instead of a relative one.
    EXPECT_EQ(run.sent, "\x1b[10;80Hx\x1b[11;80Hy");

    put(wanted, 79, 11, "z");
    run.show(wanted);
    // From the pending wrap after 'y', column 79 of the same row is again reached by an absolute
    // move.
    EXPECT_EQ(run.sent, "\x1b[11;79Hz");
    expect_terminal_shows(run, wanted);
}

// Only the columns written are compared, but a row marked dirty by hand,
// with no columns, is compared whole; and a row written at both ends is
// compared from one to the other.
TEST(screen_diff, rows_are_compared_over_the_columns_written)
{
    session run({true, false});
    picture wanted;
    put(wanted, 1, 4, "left");
    put(wanted, 70, 4, "right");
    // "left" covers columns 1–4 and "right" 70–74, so the changed span is first 1 and end 75, one
    // past the last column.
    EXPECT_EQ(picture_changed_columns(wanted, 4).first, 1);
    EXPECT_EQ(picture_changed_columns(wanted, 4).end, 75);
    run.show(wanted);
    expect_terminal_shows(run, wanted);

    for (const int row : {4, 9}) {
        SCOPED_TRACE("row " + std::to_string(row));
        // The cell at index (row − 1) × 80 + 40 is column 41. It is written directly, bypassing
        // put, so the row is dirty with no changed columns recorded; row 4 was just shown, and row
        // 9 was never written.
        wanted.cells[static_cast<std::size_t>((row - 1) * SCREEN_COLUMNS + 40)] = narrow_cell("#");
        wanted.dirty[static_cast<std::size_t>(row - 1)] = true;
        wanted.any_dirty = true;
        run.show(wanted);
        // The '#' must be sent, so a dirty row with no recorded columns is compared in full.
        EXPECT_NE(run.sent.find('#'), std::string::npos) << testing::PrintToString(run.sent);
        expect_terminal_shows(run, wanted);
    }
}

TEST(screen_diff, wide_characters_and_marks_keep_the_columns_after_them)
{
    session run({true, false});
    picture wanted;
    std::string ignored;
    picture_goto(wanted, 1, 3);
    // The assertions below pin 'Z' to column 8 and place the combining U+0301 as the second code
    // point of column 6. So the characters before take their full widths, and the mark takes no
    // column.
    place_running_text(wanted, "\xe5\xb1\xb1\xe7\x94\xb0 e\xcc\x81 Z", true, ignored);
    run.show(wanted);
    expect_terminal_shows(run, wanted);
    EXPECT_EQ(run.terminal.at(8, 3).chars[0], U'Z');
    EXPECT_EQ(run.terminal.at(6, 3).chars[1], 0x301u);

    // Rewriting column 8 alone checks that cells after wide characters and marks line up on the
    // terminal.
    put(wanted, 8, 3, "Y");
    run.show(wanted);
    expect_terminal_shows(run, wanted);

    // Writing over the right half of a wide character blanks its left half.
    put(wanted, 2, 3, "x");
    run.show(wanted);
    // Column 1 becomes a blank in the picture, and the terminal must show the same.
    EXPECT_EQ(picture_at(wanted, 1, 3).text(), " ");
    expect_terminal_shows(run, wanted);
}

TEST(screen_diff, every_ink_follows_every_other)
{
    // All eight inks before and after one another: 64 pairs.
    const ink inks[] = {ink::plain,     ink::ship,   ink::shot,  ink::enemy,
                        ink::separator, ink::status, ink::ship2, ink::status2};
    for (ink before : inks)
        for (ink after : inks) {
            SCOPED_TRACE("ink " + std::to_string(static_cast<int>(before)) + " then " +
                         std::to_string(static_cast<int>(after)));
            // A fresh session for each pair, so the first ink is always switched from the
            // terminal's start.
            session run({true, true});
            picture wanted;
            // Column 2 stays empty between the two cells, so 'b' is a separate run needing its own
            // ink.
            put(wanted, 1, 1, "a", before);
            put(wanted, 3, 1, "b", after);
            run.show(wanted);
            expect_terminal_shows(run, wanted);

            // The test's own helpers are checked against a second emulator, apart from the
            // renderer. ink_sequence must give pens that pen_matches accepts, and nothing in mono.
            emulator terminal(true);
            terminal.feed(ink_sequence(before, run.style) + "a" + ink_sequence(after, run.style) + "b");
            EXPECT_TRUE(pen_matches(terminal.at(1, 1), before));
            EXPECT_TRUE(pen_matches(terminal.at(2, 1), after));
            EXPECT_EQ(ink_sequence(after, {true, false}), "");
        }
}

struct stroke {
    int column;
    int row;
    std::string_view text;
    ink colour = ink::plain;
};

// One fixed example. Strokes in `before` are drawn and shown first; strokes in `after` are added
// on top and priced.
struct cost_case {
    const char* name;
    terminal_style style;
    std::vector<stroke> before;
    std::vector<stroke> after;
    // The most bytes the renderer may send. For "one cell far from the cursor" that is
    // "\x1b[20;30H" (8 bytes) plus 'x' = 9. For "an enemy falls a row" it is BS, space, BS, LF,
    // 'E' = 5.
    std::size_t most_bytes;
    // Exactly what changed_runs_bytes must count. In "the cell below first" the cursor starts at
    // (11, 6). Going down first (A, then row 5) costs 8: 4 bytes to reach (10, 5), 'A', then BS
    // and LF to reach (10, 6), then 'B'. The renderer's 7 is BS, 'B', then 4 bytes up to (10, 5)
    // and 'A'.
    std::size_t yardstick;
};

// The cursor starts where drawing `before` left it.
const cost_case cost_cases[] = {
    {"one cell far from the cursor", {true, false}, {{1, 1, "A"}}, {{30, 20, "x"}}, 9, 9},
    {"a one-cell gap is re-sent", {true, false}, {{10, 5, "a c"}}, {{10, 5, "A C"}}, 6, 6},
    {"the cell below first", {true, false}, {{10, 5, "a"}, {10, 6, "b"}}, {{10, 5, "A"}, {10, 6, "B"}}, 7, 8},
    {"a shot rises a row: blank, then up",
     {true, false},
     {{20, 10, "|"}},
     {{20, 9, "|"}, {20, 10, " "}},
     7,
     8},
    {"an enemy falls a row: BS and LF", {true, false}, {{20, 10, "E"}}, {{20, 10, " "}, {20, 11, "E"}}, 5, 5},
    {"back to column 1", {true, false}, {{40, 7, "x"}}, {{1, 8, "y"}}, 3, 3},
    {"a long way left in backspaces", {true, false}, {{20, 7, "x"}}, {{15, 7, "y"}}, 5, 5},
    {"score digits change", {true, false}, {{62, 3, "Score:\t 100"}}, {{74, 3, "86"}}, 5, 5},
    {"row 1 leaves its number out", {true, false}, {{1, 10, "x"}}, {{50, 1, "y"}}, 7, 7},
    {"two enemies share one colour switch",
     {true, true},
     {},
     {{5, 3, "E", ink::enemy}, {9, 3, "E", ink::enemy}},
     16,
     16},
    {"the run under the cursor first, in its own ink",
     {true, true},
     {{60, 5, "|", ink::separator}},
     {{59, 5, "E", ink::enemy}, {61, 5, "E", ink::enemy}},
     10,
     12},
    {"inks kept together",
     {true, true},
     {},
     {{10, 5, "E", ink::enemy}, {11, 6, "|", ink::shot}, {12, 7, "E", ink::enemy}, {13, 8, "|", ink::shot}},
     32,
     34},
    {"bold status, then a ship",
     {true, true},
     {},
     {{62, 2, "Hi", ink::status}, {57, 25, "/=\\", ink::ship}},
     30,
     30},
};

// Each case gets a fresh session and picture, so the starting cursor is wherever drawing `before`
// left it.
TEST(screen_diff, known_pictures_cost_no_more_than_their_changed_runs)
{
    for (const cost_case& example : cost_cases) {
        SCOPED_TRACE(example.name);
        session run(example.style);
        picture wanted;
        for (const stroke& line : example.before)
            put(wanted, line.column, line.row, line.text, line.colour);
        run.show(wanted);
        for (const stroke& line : example.after)
            put(wanted, line.column, line.row, line.text, line.colour);

        EXPECT_EQ(changed_runs_bytes(run.shown, wanted, run.style), example.yardstick);
        run.show(wanted);
        EXPECT_LE(run.sent.size(), example.most_bytes);
        expect_terminal_shows(run, wanted);
    }
}

// What the orders weigh a move at is what sending it takes: one changed cell
// reached from each of a few places, over a row of cells that can be sent
// again and some that cannot (another ink, a wide character).
TEST(screen_diff, a_move_costs_what_it_was_counted)
{
    // Row 12 holds runs in several inks, a wide character and status text. Each start cursor,
    // including the bottom-right one waiting to wrap, is paired with every width-1 cell on rows
    // 10–14.
    const terminal_style style{true, true};
    picture field;
    put(field, 1, 12, "ab|E", ink::enemy);
    put(field, 5, 12, "  xy", ink::shot);
    std::string ignored;
    picture_goto(field, 9, 12);
    place_running_text(field, "\xe5\xb1\xb1 q", true, ignored);
    put(field, 61, 12, "Score:\t 12", ink::status);
    const cursor starts[] = {{1, 1, false}, {20, 12, false}, {74, 11, false}, {80, 25, true}, {7, 13, false}};
    for (const cursor& start : starts)
        for (int row = 10; row <= 14; ++row)
            for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
                SCOPED_TRACE("from (" + std::to_string(start.column) + ", " + std::to_string(start.row) +
                             ") to (" + std::to_string(column) + ", " + std::to_string(row) + ")");
                // Wide characters and their right halves are skipped; only single cells are
                // targets.
                if (picture_at(field, column, row).width != 1)
                    continue;
                session run(style);
                picture wanted = field;
                // Everything is marked dirty and shown, so only the 'Z' is left to send.
                picture_mark_all_dirty(wanted);
                run.show(wanted);
                // The record's cursor and ink are forced to the start, so the bytes sent are just
                // the move to the target and the 'Z'.
                run.shown.column = start.column;
                run.shown.row = start.row;
                run.shown.wrap_pending = start.wrap_pending;
                run.shown.colour = ink::enemy;
                put(wanted, column, row, "Z", ink::enemy);
                // The one byte added is the 'Z' itself, so the move must cost exactly what
                // move_cost counted.
                const std::size_t counted = move_cost(start, column, row, ink::enemy, wanted, style) + 1;
                run.sent.clear();
                render_changes(run.shown, wanted, style, run.sent);
                EXPECT_EQ(run.sent.size(), counted) << "sent " << testing::PrintToString(run.sent);
                emulator terminal(true);
                // A second emulator is put in the forced state: enemy ink, an absolute move to the
                // start, and an 'x' there when the wrap is pending. Then the renderer's bytes must
                // land 'Z' on the target.
                terminal.feed(std::string(ink_sequence(ink::enemy, style)) + "\x1b[" +
                              std::to_string(start.row) + ";" + std::to_string(start.column) + "H" +
                              (start.wrap_pending ? "x" : "") + run.sent);
                EXPECT_EQ(terminal.at(column, row).chars[0], U'Z');
                // Returns at the first failure; the loops cover thousands of cases.
                if (HasFailure())
                    return;
            }
}

// The renderer against the best order of the runs of each frame that has
// few enough of them to try every order.
struct against_the_best {
    // Counts only frames that exact_frame_bytes could price; sent and least sum the renderer's
    // bytes and the best orders' bytes over those frames.
    std::size_t frames = 0;
    std::size_t sent = 0;
    std::size_t least = 0;

    void show(session& run, picture& wanted)
    {
        // Priced before show, because show changes shown.
        const std::optional<std::size_t> best = exact_frame_bytes(run.shown, wanted, run.style);
        run.show(wanted);
        expect_terminal_shows(run, wanted);
        // Frames with too many runs to price still get their terminal check but are left out of
        // the tally.
        if (!best)
            return;
        ++frames;
        sent += run.sent.size();
        least += *best;
        // The best order is a floor, so sending fewer bytes would mean the pricing is off.
        EXPECT_GE(run.sent.size(), *best) << "no order costs less than the best";
        // Integer form of "at most 15% over the best": with a best of 40 bytes, up to 46 are
        // allowed.
        EXPECT_LE(run.sent.size() * 100, *best * 115) << "the best order costs " << *best;
    }

    // Over all priced frames the total may be at most 10% over. Requiring at least fewest_frames
    // priced frames keeps the bound from holding over too few of them.
    void expect_close_overall(std::size_t fewest_frames) const
    {
        EXPECT_GE(frames, fewest_frames);
        EXPECT_LE(sent * 100, least * 110) << sent << " bytes against the best orders' " << least;
    }
};

// A few strokes of the play screen's glyphs anywhere, over a field of them,
// the cursor left wherever the last frame left it.
TEST_P(every_style, random_frames_cost_little_more_than_their_best_order)
{
    std::mt19937 random{7};
    const auto roll = [&](int sides) { return static_cast<int>(random() % static_cast<unsigned>(sides)); };
    const ink inks[] = {ink::plain, ink::ship, ink::shot, ink::enemy, ink::separator, ink::status};
    // Glyphs from the play screen, with spaces weighted so that strokes also erase.
    const std::string_view glyphs = "|E/=\\ ab ";
    // One to three glyphs at any cell, the last column and bottom row included, in one of the six
    // inks.
    const auto stroke = [&](picture& wanted) {
        std::string text;
        for (int each = 1 + roll(3); each > 0; --each)
            text += glyphs[static_cast<std::size_t>(roll(static_cast<int>(glyphs.size())))];
        put(wanted, 1 + roll(SCREEN_COLUMNS), 1 + roll(SCREEN_ROWS), text, inks[roll(6)], GetParam().utf8);
    };

    session run(GetParam());
    picture wanted;
    // A field of 300 strokes is shown first, so later frames change an already busy screen.
    for (int each = 0; each < 300; ++each)
        stroke(wanted);
    run.show(wanted);
    against_the_best tally;
    // 400 frames of one to six strokes each, stopping once a check has failed.
    for (int frame = 0; frame < 400 && !HasFailure(); ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        for (int each = 1 + roll(6); each > 0; --each)
            stroke(wanted);
        tally.show(run, wanted);
    }
    tally.expect_close_overall(200);
}

// Running text goes through the same renderer: the title, the menu and its
// refusals, the listing, the game-over lines and a name typed and rubbed
// out, a frame at each wait for a key, as the game presents them.
TEST(screen_diff, frames_of_the_menus_and_prompts_cost_little_more_than_their_best_order)
{
    session run({true, true});
    picture wanted;
    against_the_best tally;
    // Adds running text where the picture's cursor stands, then renders and prices the result as
    // one frame.
    const auto frame = [&](std::string_view text) {
        place_running_text(wanted, text, true);
        tally.show(run, wanted);
    };
    frame("\tWELCOME TO GLYPHSTORM: VERSION 1.11\n\tProgrammed by the Glyphstorm developers\n"
          "\t  How to play: man glyphstorm\n\n"
          "Player 1 Controls: Left/Right - Move ship, Up - Fire, Down - Stop Moving\n"
          "Player 2 Controls: A/D - Move ship, W - Fire, S - Stop Moving\n\nEnter # of Players (1/2): \n");
    frame("2");
    frame("\nSelect a difficulty: \n1. Pathetic\n2. Wimp\n3. Normal\n4. Hard\n5. OH S***!!!\n"
          "6. Customize\n7. High Scores\nEnter your choice: ");
    frame("9\nNot a valid option, choose again: ");
    frame("7\nHigh Scores:\nAnn    1200\nEve    350\n    0\nEnter your choice: ");
    frame("6");
    frame("Max lasers you can fire (1-10): ");
    // One keystroke per frame, as a number is typed at the prompt.
    for (const std::string_view key : {"1", "0", " ", "4", "5", "0"})
        frame(key);

    // Switches to the play screen, with the separator and a status line, as a single frame.
    picture_clear(wanted);
    for (int row = 1; row <= SCREEN_ROWS; ++row)
        put(wanted, 60, row, "|", ink::separator);
    put(wanted, 62, 2, "Health:\t 0      ", ink::status);
    tally.show(run, wanted);
    wanted.colour = ink::plain;
    picture_goto(wanted, 1, 23);
    frame("You've died, your final score was: 1234\nCongrats! You have a high score!\nEnter your name: ");
    // The cursor index before the name is typed, so the rub-out below can stop relative to it.
    const long start = picture_cursor_index(wanted);
    for (const std::string_view key : {"Z", "o", "e", "y"})
        frame(key);
    // Mimics backspace: step back, write a space, step back again, one frame each. With four keys
    // typed, the loop runs for start + 3 and start + 2, so two letters are erased and two remain.
    for (long back = picture_cursor_index(wanted) - 1; back >= start + 2; --back) {
        const spot at = picture_spot(wanted, back);
        picture_goto(wanted, at.column, at.row);
        place_running_text(wanted, " ", true);
        picture_goto(wanted, at.column, at.row);
        tally.show(run, wanted);
    }
    frame("\nPress space to quit...");
    tally.expect_close_overall(15);
}

// Frames of the game itself at Normal, one player and two, with keys.
class frames_of_the_game : public game_test {};

TEST_F(frames_of_the_game, cost_little_more_than_their_best_order)
{
    // Arrow keys for player 1 and w, a, d, s for player 2, pressed at random.
    const signed char keys[] = {arrow_up, arrow_left, arrow_up, arrow_right, arrow_down,
                                'w',      'a',        'd',      'w',         's'};
    for (bool two_players : {false, true}) {
        SCOPED_TRACE(two_players ? "two players" : "one player");
        new_game();
        // Fixed settings so that every run plays the same game.
        settings.speed = 430;
        settings.baddie_count = 4;
        settings.max_lasers = 4;
        settings.two_players = two_players;
        console_begin_play();
        console_clear();
        draw_separator();
        session run({true, true});
        // The first frame shows the cleared screen and separator before any tick.
        picture wanted = canvas_picture();
        run.show(wanted);
        std::mt19937 random{11};
        against_the_best tally;
        for (int tick = 0; tick < 800 && !HasFailure(); ++tick) {
            SCOPED_TRACE("tick " + std::to_string(tick));
            if (random() % 3 == 0)
                handle_key(keys[random() % std::size(keys)]);
            // Both players' health is set to 5 before every tick.
            player1.health = player2.health = 5;
            play_tick();
            wanted = canvas_picture();
            tally.show(run, wanted);
        }
        // Two ships add runs, so fewer frames are cheap enough to price; the bar is lowered to 5.
        tally.expect_close_overall(two_players ? 5 : 100);  // two ships fill most frames with more runs
    }
}

}  // namespace
