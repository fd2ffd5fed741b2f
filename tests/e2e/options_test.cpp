/*
 * Runs the game binary with each command-line case and checks its exit status, which stream it
 * writes, and what that stream says. Each option_case is one gtest parameter. The test starts a
 * terminal_session with stdin_from_null and capture_stderr set, waits for the exit, and strips the
 * terminal's carriage returns from standard output. It then matches the chosen stream against
 * start and parts, and requires the other stream to be empty and free of escape bytes.
 */
#include "e2e/terminal_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

// The command line: answered before the game takes the terminal, so no
// terminal is needed, and nothing it writes can act as a terminal command.

namespace {

enum class stream { out, err };

// One run: what names the case, arguments go to the game, status is the expected exit code, and to
// picks the stream that must hold the answer.
struct option_case {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    stream to;
    std::string start;               // what the stream begins with
    std::vector<std::string> parts;  // and holds further on
    bool whole = false;              // the start is all of it
};

// Lets gtest show a failing case by its what rather than by its raw bytes.
void PrintTo(const option_case& param, std::ostream* out) { *out << param.what; }

// The terminal turns each line break into a carriage return and a line feed.
std::string without_returns(std::string text)
{
    // Erasing only the '\r' leaves the '\n' at at, so the next search starts past it; for example
    // "a\r\nb\r\n" becomes "a\nb\n".
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
        text.erase(at, 1);
    return text;
}

const std::string usage_start = "Usage: glyphstorm [-h | --help | -V | --version]\n";
const std::vector<std::string> usage_parts = {
    "arcade shooter",
    "Left, Right",
    "a, d",
    "-V, --version",
    "highscor.sco in the directory the game is\nstarted from",
    "$XDG_DATA_HOME/glyphstorm/\n(~/.local/share/glyphstorm/ by default)"};
const std::string unknown = "glyphstorm: unknown argument ";
// The version, then the copyright and the licence, as GNU programs tell them.
const std::string version_text = "glyphstorm 1.11\n"
                                 "Copyright (c) 2026 the Glyphstorm developers\n"
                                 "License MIT: <https://opensource.org/licenses/MIT>\n"
                                 "This is free software: you are free to change and redistribute it.\n"
                                 "There is NO WARRANTY, to the extent permitted by law.\n";

class command_line : public testing::TestWithParam<option_case> {};

TEST_P(command_line, answers_without_a_terminal_on_the_right_stream)
{
    const option_case& option = GetParam();
    terminal_session s({.arguments = option.arguments, .stdin_from_null = true, .capture_stderr = true});
    EXPECT_EQ(s.wait_exit(), exited_with(option.status));
    // Only standard output passes through without_returns; standard error is compared exactly as
    // captured.
    const std::string out = without_returns(s.output());
    const std::string& written = option.to == stream::out ? out : s.error_output();
    const std::string& other = option.to == stream::out ? s.error_output() : out;

    // With whole set, the stream must equal start exactly; otherwise it need only begin with start
    // and contain every part.
    if (option.whole)
        EXPECT_EQ(written, option.start);
    else
        EXPECT_TRUE(written.starts_with(option.start)) << written;
    for (const std::string& part : option.parts)
        EXPECT_NE(written.find(part), std::string::npos) << part << " missing from\n" << written;
    EXPECT_EQ(other, "");
    // With no ESC byte in the answer, nothing echoed from an argument can act as a terminal
    // command; the last case expects ESC and the backslash spelled as \x1b and \x5c.
    EXPECT_EQ(written.find('\x1b'), std::string::npos) << written;
}

// The naming lambda uses what as each case's name, so every what must be unique and a valid test
// name. "unknown_after_a_known_one" expects the later bad argument to win over --help.
INSTANTIATE_TEST_SUITE_P(
    options, command_line,
    testing::Values(
        option_case{"h", {"-h"}, 0, stream::out, usage_start, usage_parts},
        option_case{"help", {"--help"}, 0, stream::out, usage_start, usage_parts},
        option_case{"capital_v", {"-V"}, 0, stream::out, version_text, {}, true},
        option_case{"version", {"--version"}, 0, stream::out, version_text, {}, true},
        option_case{
            "first_of_two_known_ones_answers", {"--version", "-h"}, 0, stream::out, version_text, {}, true},
        option_case{"unknown_option",
                    {"--bogus"},
                    2,
                    stream::err,
                    unknown + "'--bogus'; try glyphstorm --help\n",
                    {},
                    true},
        option_case{"word", {"duel"}, 2, stream::err, unknown + "'duel'; try glyphstorm --help\n", {}, true},
        option_case{"options_run_together",
                    {"-hV"},
                    2,
                    stream::err,
                    unknown + "'-hV'; try glyphstorm --help\n",
                    {},
                    true},
        option_case{"unknown_after_a_known_one",
                    {"--help", "-x"},
                    2,
                    stream::err,
                    unknown + "'-x'; try glyphstorm --help\n",
                    {},
                    true},
        option_case{"control_bytes_are_shown_not_sent",
                    {"\x1b[2J\\"},
                    2,
                    stream::err,
                    unknown + "'\\x1b[2J\\x5c'; try glyphstorm --help\n",
                    {},
                    true}),
    [](const testing::TestParamInfo<option_case>& param) { return std::string(param.param.what); });

}  // namespace
