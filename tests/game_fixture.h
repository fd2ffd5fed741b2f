#pragma once

#include "console/canvas.h"
#include "console/console.h"
#include "game/game.h"
#include "memory_device.h"
#include "picture_text.h"
#include "scores/high_scores.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// A fresh game on an in-memory 80x25 terminal, in a directory of its own so
// the high-score file starts absent.
class game_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = std::filesystem::current_path();
        folder = std::filesystem::temp_directory_path() /
                 ("glyphstorm-test-" + std::to_string(::getpid()) + '-' + std::to_string(++folders));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        memory_device_reset();
        console_open();
        new_game();
    }

    void TearDown() override
    {
        console_close();
        std::filesystem::current_path(home);
        std::filesystem::remove_all(folder);
    }

    // One row of what the game has drawn, as the terminal is sent it.
    static std::string row(int number) { return picture_row_text(canvas_picture(), number); }

    static const cell& at(int column, int row_number)
    {
        return picture_at(canvas_picture(), column, row_number);
    }

    std::filesystem::path folder;

private:
    std::filesystem::path home;
    static inline int folders = 0;
};

// A high-score table, best first, to set before a test or expect after it.
struct score_table {
    std::string names[3];
    std::int32_t scores[3];
};

inline void set_table(const score_table& wanted)
{
    for (int entry = 0; entry < 3; ++entry) {
        settings.high_names[entry] = wanted.names[entry];
        settings.high_scores[entry] = wanted.scores[entry];
    }
}

inline void expect_table(const score_table& wanted)
{
    for (int entry = 0; entry < 3; ++entry) {
        EXPECT_EQ(settings.high_names[entry], wanted.names[entry]) << "entry " << entry;
        EXPECT_EQ(settings.high_scores[entry], wanted.scores[entry]) << "entry " << entry;
    }
}

// The six lines a good file holds for this table.
inline std::string table_file(const score_table& wanted)
{
    std::string bytes;
    for (int entry = 0; entry < 3; ++entry)
        bytes += (wanted.names[entry].empty() ? "-" : wanted.names[entry]) + "\r\n" +
                 std::to_string(wanted.scores[entry]) + "\r\n";
    return bytes;
}

// A game that starts from a file holding this table.
inline void start_from_table(const score_table& wanted)
{
    std::ofstream("highscor.sco", std::ios::binary) << table_file(wanted);
    load_high_scores();
}

// How many of a player's shots are in the air.
inline int shots_in_flight(const laser* shots)
{
    int count = 0;
    for (int slot = 0; slot < LASER_SLOTS; ++slot)
        count += shots[slot].active ? 1 : 0;
    return count;
}

// A file's bytes as they are on disk; empty when it is missing.
inline std::string file_bytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// What the terminal took, less the game's requests for its attributes.
inline std::string sent_without_requests()
{
    std::string sent = memory_device_output();
    for (std::size_t at = sent.find("\x1b[c"); at != std::string::npos; at = sent.find("\x1b[c", at))
        sent.erase(at, 3);
    return sent;
}

// Running text as memory_device_transcript shows it: each line without the
// blanks that end it.
inline std::string as_shown(std::string_view written)
{
    std::string text;
    for (;;) {
        const std::size_t end = written.find("\r\n");
        const std::string_view line = written.substr(0, end);
        text += line.substr(0, line.find_last_not_of(' ') + 1);
        if (end == std::string_view::npos)
            return text;
        text += "\r\n";
        written.remove_prefix(end + 2);
    }
}

// A row of text without the blanks that end it.
inline std::string trimmed(std::string line)
{
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}
