#include "console/line_editor.h"

#include "console/canvas.h"
#include "console/encoding.h"
#include "console/keyboard.h"

#include <vector>

namespace {

// As long as a terminal's own line editing allows.
constexpr std::size_t longest_line = 4095;

constexpr int backspace = 8;
constexpr int erase_line = 21;   // Ctrl+U
constexpr int erase_word = 23;   // Ctrl+W
constexpr int end_of_input = 4;  // Ctrl+D
constexpr int escape = 27;
constexpr int rubout = 127;

struct typed_character {
    std::size_t offset;  // where its bytes begin in the line
    long echo_at;        // where its echo began on the screen
};

struct line_state {
    std::string text;
    std::vector<typed_character> characters;
    std::string unfinished;  // the first bytes of a character still to come
    bool done = false;
    bool ended = false;
};

line_state line;

void accept(std::string_view bytes)
{
    if (line.text.size() + bytes.size() > longest_line)
        return;
    canvas_end_fragment();
    line.characters.push_back({line.text.size(), canvas_cursor_index()});
    line.text += bytes;
    canvas_write(bytes, text_kind::running);
}

// A character cut short by the next key is taken as the bytes it has.
void finish_unfinished()
{
    if (line.unfinished.empty())
        return;
    accept(line.unfinished);
    line.unfinished.clear();
}

void erase_from(std::size_t first)
{
    if (first >= line.characters.size())
        return;
    canvas_erase_back_to(line.characters[first].echo_at);
    line.text.resize(line.characters[first].offset);
    line.characters.resize(first);
}

bool is_space_at(std::size_t character) { return line.text[line.characters[character - 1].offset] == ' '; }

void erase_last_word()
{
    std::size_t first = line.characters.size();
    while (first > 0 && is_space_at(first))
        --first;
    while (first > 0 && !is_space_at(first))
        --first;
    erase_from(first);
}

// Characters are told apart as the console shows them, so that Backspace
// takes back what one character put on the screen: in UTF-8 the bytes of
// one character, elsewhere a byte. Bytes that end no character before the
// next one begins are taken as one.
void take_high_byte(unsigned char byte)
{
    line.unfinished += static_cast<char>(byte);
    const std::size_t done = line.unfinished.size() - unfinished_length(line.unfinished, canvas_utf8());
    if (done == 0)
        return;
    accept(std::string_view(line.unfinished).substr(0, done));
    line.unfinished.erase(0, done);
}

// A name or a number has no use for arrows, Escape or other control keys.
void take(typed_key key)
{
    if (key.kind == key_kind::plain && key.code >= 0x80) {
        take_high_byte(static_cast<unsigned char>(key.code));
        return;
    }
    finish_unfinished();
    if (key.kind != key_kind::plain)
        return;
    switch (key.code) {
    case '\r':
    case '\n':
        canvas_write("\n", text_kind::running);
        line.text += '\n';
        line.done = true;
        break;
    case backspace:
    case rubout:
        if (!line.characters.empty())
            erase_from(line.characters.size() - 1);
        break;
    case erase_line:
        erase_from(0);
        break;
    case erase_word:
        erase_last_word();
        break;
    case end_of_input:
        if (line.text.empty()) {
            line.ended = true;
            line.done = true;
        }
        break;
    case '\t':
        accept(" ");
        break;
    case escape:
        break;
    default:
        if (key.code >= ' ') {
            const char byte = static_cast<char>(key.code);
            accept(std::string_view(&byte, 1));
        }
        break;
    }
}

}  // namespace

void line_editor_start() { line = {}; }

void line_editor_take_keys()
{
    while (!line.done && keyboard_has_key())
        take(keyboard_take());
}

bool line_editor_done() { return line.done; }

void line_editor_end_of_input()
{
    finish_unfinished();
    line.ended = line.text.empty();
    line.done = true;
}

std::string line_editor_result() { return line.ended ? std::string() : line.text; }
