#pragma once

#include <array>
#include <string_view>

// The keys of a PC keyboard that have an extended code, with the codes
// they give alone or with Shift, with Ctrl and with Alt, and the forms
// terminals send them in. The decoder of terminal bytes and the Windows
// console's key events both map through it.

enum class pc_key_name {
    up,
    down,
    right,
    left,
    home,
    end,
    page_up,
    page_down,
    insert,
    del,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
};

// One PC key: its code alone or with Shift, with Ctrl and with Alt (0: the
// PC has none), and the forms terminals send it in. A form is the sequence
// less its ESC and any xterm modifier, with rxvt's ^ and $ finals read as ~.
struct pc_key {
    pc_key_name name;
    int plain;
    int ctrl;
    int alt;
    std::array<std::string_view, 4> forms;
};

inline constexpr pc_key pc_keys[] = {
    {pc_key_name::up, 72, 141, 152, {"[A", "OA"}},  // ESC O in application cursor mode
    {pc_key_name::down, 80, 145, 160, {"[B", "OB"}},
    {pc_key_name::right, 77, 116, 157, {"[C", "OC"}},
    {pc_key_name::left, 75, 115, 155, {"[D", "OD"}},
    {pc_key_name::home,
     71,
     119,
     0,
     {"[H", "OH", "[1~", "[7~"}},  // 1~ from the Linux console and screen, 7~ from rxvt
    {pc_key_name::end, 79, 117, 0, {"[F", "OF", "[4~", "[8~"}},  // likewise
    {pc_key_name::page_up, 73, 132, 0, {"[5~"}},
    {pc_key_name::page_down, 81, 118, 0, {"[6~"}},
    {pc_key_name::insert, 82, 0, 0, {"[2~"}},
    {pc_key_name::del, 83, 0, 0, {"[3~"}},
    {pc_key_name::f1,
     59,
     94,
     104,
     {"OP", "[P", "[11~", "[[A"}},  // [P: xterm with a modifier, [[A: the Linux console
    {pc_key_name::f2, 60, 95, 105, {"OQ", "[Q", "[12~", "[[B"}},
    {pc_key_name::f3, 61, 96, 106, {"OR", "[R", "[13~", "[[C"}},
    {pc_key_name::f4, 62, 97, 107, {"OS", "[S", "[14~", "[[D"}},
    {pc_key_name::f5, 63, 98, 108, {"[15~", "[[E"}},
    {pc_key_name::f6, 64, 99, 109, {"[17~"}},  // the numbers skip 16, as the VT220's did
    {pc_key_name::f7, 65, 100, 110, {"[18~"}},
    {pc_key_name::f8, 66, 101, 111, {"[19~"}},
    {pc_key_name::f9, 67, 102, 112, {"[20~"}},
    {pc_key_name::f10, 68, 103, 113, {"[21~"}},
    {pc_key_name::f11, 133, 137, 139, {"[23~"}},
    {pc_key_name::f12, 134, 138, 140, {"[24~"}},
};

// The modifiers held with a key, as far as they change its code.
enum class modifier { none, shift, ctrl, alt, other };

// The key's code with `held`; 0 when the PC has none.
constexpr int pc_code(const pc_key& key, modifier held)
{
    switch (held) {
    case modifier::none:
    case modifier::shift:
        return key.plain;  // as on the PC keypad: Shift leaves these keys' codes alone
    case modifier::ctrl:
        return key.ctrl;
    case modifier::alt:
        return key.alt;
    case modifier::other:
        break;
    }
    return 0;
}

constexpr const pc_key& pc_key_named(pc_key_name name) { return pc_keys[static_cast<int>(name)]; }

constexpr bool pc_keys_in_name_order()
{
    for (int at = 0; at < static_cast<int>(std::size(pc_keys)); ++at)
        if (static_cast<int>(pc_keys[at].name) != at)
            return false;
    return true;
}
static_assert(pc_keys_in_name_order(), "pc_key_named finds a key at its name's place");
