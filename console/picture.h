#pragma once

#include "console/screen.h"

// What the game has drawn so far, cell by cell: the tests and the benchmark
// read it.
const screen& console_picture();

// Leaves the console: pending output goes out and the terminal is put back.
// Runs by itself at exit; tests call it between games.
void console_close();
