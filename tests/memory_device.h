#pragma once

#include "console/device.h"

#include <chrono>
#include <string>
#include <string_view>

// The in-memory terminal the unit tests play on. Keys and lines are typed in
// advance; sleeping costs no time; a wait for input that the script does not
// hold throws input_ended, which ends the game under test.

struct input_ended {};

// A fresh terminal of the given size with nothing typed.
void memory_device_reset(window_size size = {80, 25});

// Bytes that arrive, in order, after what was typed before: keys for
// console_read_key and lines for std::cin alike ("6", "10 450 8 3\n").
void memory_device_type(std::string_view bytes);

// Terminal events, queued after what was typed before.
void memory_device_resize(window_size size);
void memory_device_suspend();

// Everything the console has sent, and in how many writes.
const std::string& memory_device_output();
int memory_device_writes();

// Time spent in sleeps and waits so far.
std::chrono::milliseconds memory_device_slept();

// Whether the last device_line_mode call asked for echoed lines.
bool memory_device_line_mode();
