#pragma once

#include <string>

// Echoed line input of the console's own, edited as a terminal edits lines:
// Backspace (DEL or ^H) takes back a character, Ctrl+U the line, Ctrl+W a
// word; Enter ends the line, and Ctrl+D on an empty line ends the input.
// Keys typed before the prompt showed are part of its line.

// A prompt begins: the text typed goes where the cursor stands.
void line_editor_start();

// Edits with the keys that wait, until the line is done.
void line_editor_take_keys();

bool line_editor_done();

// The keyboard has gone: the line ends as it stands.
void line_editor_end_of_input();

// The line with its newline; empty at the end of input.
std::string line_editor_result();
