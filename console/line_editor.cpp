#include "console/line_editor.h"

#include "console/keyboard.h"
#include "console/output.h"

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
    std::string unfinished;  // the first bytes of a UTF-8 character
    std::size_t unfinished_length = 0;
    bool scan_code_next = false;  // after a 0, the extended key's code
    bool done = false;
    bool ended = false;
};

line_state line;

void accept(std::string_view bytes)
{
    if (line.text.size() + bytes.size() > longest_line)
        return;
    line.characters.push_back({line.text.size(), output_text_cursor()});
    line.text += bytes;
    output_write(bytes);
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
    output_erase_back_to(line.characters[first].echo_at);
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

std::size_t utf8_length_of(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

void take_high_byte(unsigned char byte)
{
    const char as_char = static_cast<char>(byte);
    if (byte >= 0x80 && byte <= 0xBF && !line.unfinished.empty()) {
        line.unfinished += as_char;
        if (line.unfinished.size() == line.unfinished_length)
            finish_unfinished();
        return;
    }
    finish_unfinished();
    line.unfinished_length = utf8_length_of(byte);
    if (line.unfinished_length == 0)
        accept(std::string_view(&as_char, 1));
    else
        line.unfinished = as_char;
}

// A name or a number has no use for arrows, Escape or other control keys.
void take(int key)
{
    if (line.scan_code_next) {
        line.scan_code_next = false;
        return;
    }
    if (key >= 0x80) {
        take_high_byte(static_cast<unsigned char>(key));
        return;
    }
    finish_unfinished();
    switch (key) {
    case 0:
        line.scan_code_next = true;
        break;
    case '\r':
    case '\n':
        output_write("\n");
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
        if (key >= ' ') {
            const char byte = static_cast<char>(key);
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
