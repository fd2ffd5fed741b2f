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
// `after` is the device time that passes after the previous arrival was
// taken, so keys can come in the middle of play ("q" after 2000 ms).
void memory_device_type(std::string_view bytes, std::chrono::milliseconds after = {});

// Terminal events, queued after what was typed before.
void memory_device_resize(window_size size, std::chrono::milliseconds after = {});
void memory_device_suspend(std::chrono::milliseconds after = {});

// Everything the console has sent, and in how many writes.
const std::string& memory_device_output();
int memory_device_writes();

// Time spent in sleeps and waits so far.
std::chrono::milliseconds memory_device_slept();

// Whether the last device_line_mode call asked for echoed lines.
bool memory_device_line_mode();
