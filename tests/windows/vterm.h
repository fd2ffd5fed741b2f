#pragma once

// The in-memory terminal's emulator, for the unit tests built for Windows:
// Debian has no libvterm built with MinGW-w64. It answers the game's
// requests for the terminal's attributes and status, as a VT100 does, and
// shows nothing, its cursor never moving: the tests that read the emulated
// screen run on Linux only; the Windows tests read the game's own picture.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct VTermPos {
    int row;
    int col;
};

struct VTermScreenCell {
    std::uint32_t chars[6];
};

enum VTermProp { VTERM_PROP_CURSORVISIBLE = 1 };

union VTermValue {
    int boolean;
};

struct VTermScreenCallbacks {
    int (*sb_pushline)(int columns, const VTermScreenCell* cells, void* user);
    int (*settermprop)(VTermProp property, VTermValue* value, void* user);
};

struct VTermScreen {};
struct VTermState {};

struct VTerm {
    VTermScreen screen;
    VTermState state;
    void (*reply)(const char* bytes, std::size_t length, void* user) = nullptr;
    std::string unfinished;  // the start of a request cut off at the end of a write
};

inline VTerm* vterm_new(int, int) { return new VTerm; }
inline void vterm_free(VTerm* vt) { delete vt; }
inline void vterm_set_utf8(VTerm*, int) {}
inline VTermScreen* vterm_obtain_screen(VTerm* vt) { return &vt->screen; }
inline void vterm_screen_enable_altscreen(VTermScreen*, int) {}
inline void vterm_screen_reset(VTermScreen*, int) {}
inline void vterm_set_size(VTerm*, int, int) {}
inline void vterm_screen_set_callbacks(VTermScreen*, const VTermScreenCallbacks*, void*) {}
inline VTermState* vterm_obtain_state(VTerm* vt) { return &vt->state; }
inline void vterm_state_get_cursorpos(const VTermState*, VTermPos* position) { *position = {0, 0}; }

inline void vterm_output_set_callback(VTerm* vt, void (*reply)(const char*, std::size_t, void*), void*)
{
    vt->reply = reply;
}

// What a VT100 answers: its attributes, and its status (all well).
struct vterm_request {
    std::string_view asked;
    std::string_view answer;
};
constexpr vterm_request vterm_requests[] = {{"\x1b[c", "\x1b[?1;2c"}, {"\x1b[5n", "\x1b[0n"}};

inline void vterm_input_write(VTerm* vt, const char* bytes, std::size_t length)
{
    const std::string seen = vt->unfinished + std::string(bytes, length);
    vt->unfinished.clear();
    for (std::size_t at = seen.find('\x1b'); at != std::string::npos; at = seen.find('\x1b', at + 1)) {
        const std::string_view rest = std::string_view(seen).substr(at);
        for (const vterm_request& request : vterm_requests) {
            if (rest.substr(0, request.asked.size()) == request.asked && vt->reply)
                vt->reply(request.answer.data(), request.answer.size(), nullptr);
            else if (rest.size() < request.asked.size() && request.asked.substr(0, rest.size()) == rest)
                vt->unfinished = rest;
        }
    }
}

inline void vterm_screen_get_cell(const VTermScreen*, VTermPos, VTermScreenCell* cell) { *cell = {}; }
