#include "game_fixture.h"
#include "save_hook.h"
#include "scores/high_scores.h"
#include "windows/store_files.h"

#include <windows.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// What another program holding the file open sees of it: its volume and
// index, which a rewrite in place keeps and a replace does not.
struct file_identity {
    DWORD volume;
    DWORD high;
    DWORD low;
    bool operator==(const file_identity&) const = default;
};

file_identity identity_of(const wchar_t* name)
{
    const HANDLE file = CreateFileW(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    BY_HANDLE_FILE_INFORMATION information{};
    EXPECT_TRUE(GetFileInformationByHandle(file, &information));
    CloseHandle(file);
    return {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
}

// A folder that takes no new file, as a user who may do anything never
// sees one: creating a file is refused, opening one that exists is not.
HANDLE open_in_a_closed_folder(const wchar_t* name, DWORD access, DWORD disposition, DWORD flags)
{
    const bool exists = GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES;
    if (disposition == CREATE_NEW || disposition == CREATE_ALWAYS ||
        (disposition == OPEN_ALWAYS && !exists)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return system_file_calls().open(name, access, disposition, flags);
}

// Where the table or its lock is a symbolic link or a junction, as Wine
// never shows one.
const wchar_t* link_name = L"";
DWORD attributes_with_a_link(const wchar_t* name)
{
    const DWORD found = GetFileAttributesW(name);
    if (found != INVALID_FILE_ATTRIBUTES && std::wstring_view(name) == link_name)
        return found | FILE_ATTRIBUTE_REPARSE_POINT;
    return found;
}

// Whether another handle holds the file open: no open that shares
// nothing gets through then.
bool held_open(const wchar_t* name)
{
    const HANDLE file =
        CreateFileW(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(file);
    return false;
}

// Whether a save holds the lock that highscor.sco.lock stands for.
bool lock_taken()
{
    const HANDLE lock = CreateFileW(L"highscor.sco.lock", GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    OVERLAPPED everything{};
    const bool free = LockFileEx(lock, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                                 MAXDWORD, &everything) != 0;
    if (free)
        UnlockFileEx(lock, 0, MAXDWORD, MAXDWORD, &everything);
    CloseHandle(lock);
    return !free;
}

// What the save did at its last step.
struct last_step {
    int moves = 0;
    int replaces = 0;
    bool table_held_at_the_move = true;
    bool lock_held_at_the_move = false;
};
last_step seen;
DWORD move_error = 0;     // what the move fails with; 0: it works
DWORD replace_error = 0;  // likewise for ReplaceFileW

BOOL watched_move(const wchar_t* from, const wchar_t* to)
{
    ++seen.moves;
    seen.table_held_at_the_move = held_open(to);
    seen.lock_held_at_the_move = lock_taken();
    if (move_error != 0) {
        SetLastError(move_error);
        return FALSE;
    }
    return system_file_calls().move(from, to);
}

BOOL watched_replace(const wchar_t* replaced, const wchar_t* replacement)
{
    ++seen.replaces;
    if (replace_error != 0) {
        SetLastError(replace_error);
        return FALSE;
    }
    return system_file_calls().replace(replaced, replacement);
}

// The system's words, as a note gives them.
std::string system_words(DWORD error)
{
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string words;
    for (const wchar_t* at = text; at != nullptr && *at != 0; ++at)
        words += static_cast<char>(*at);
    LocalFree(text);
    while (!words.empty() && (words.back() == '.' || std::isspace(static_cast<unsigned char>(words.back()))))
        words.pop_back();
    return words;
}

// The folder's files but the table and its lock.
std::vector<std::string> others_in(const fs::path& folder)
{
    std::vector<std::string> others;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != "highscor.sco" && entry.path().filename() != "highscor.sco.lock")
            others.push_back(entry.path().filename().string());
    return others;
}

class windows_store_test : public game_test {
protected:
    void SetUp() override
    {
        game_test::SetUp();
        seen = {};
        move_error = 0;
        replace_error = 0;
    }

    void TearDown() override
    {
        store_files = system_file_calls();
        while_a_save_holds_its_locks = nullptr;
        game_test::TearDown();
    }

    // Saves Ann's 10 over the table the file holds now.
    static bool save_ann()
    {
        load_high_scores();
        enter_high_score("Ann", 10);
        return save_high_scores();
    }
};

const score_table before = {{"Zed", "Yan", "Xi"}, {9, 8, 7}};
const std::string after = "Ann\r\n10\r\nZed\r\n9\r\nYan\r\n8\r\n";

TEST_F(windows_store_test, saves_six_lines_ending_in_carriage_return_and_line_feed_and_reads_them_back)
{
    write_file("highscor.sco", table_file(before));
    ASSERT_TRUE(save_ann());
    EXPECT_EQ(file_bytes("highscor.sco"), after);
    set_table({{"junk", "junk", "junk"}, {77, 77, 77}});
    load_high_scores();
    expect_table({{"Ann", "Zed", "Yan"}, {10, 9, 8}});
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        EXPECT_TRUE(entry.path().filename() == "highscor.sco" ||
                    entry.path().filename() == "highscor.sco.lock")
            << entry.path().filename();
}

TEST_F(windows_store_test, holds_its_lock_while_it_reads_and_writes)
{
    write_file("highscor.sco", table_file(before));
    static bool lock_was_free;
    lock_was_free = true;
    while_a_save_holds_its_locks = [] {
        const HANDLE lock = CreateFileW(L"highscor.sco.lock", GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        OVERLAPPED everything{};
        lock_was_free = LockFileEx(lock, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                                   MAXDWORD, &everything) != 0;
        CloseHandle(lock);
    };
    ASSERT_TRUE(save_ann());
    EXPECT_FALSE(lock_was_free);
    EXPECT_EQ(file_bytes("highscor.sco"), after);
}

// A game that has the table open, as every game opens it, lets it be
// replaced; a program that keeps others from deleting it gets it written
// over in place.
TEST_F(windows_store_test, replaces_a_table_held_open_and_rewrites_one_that_cannot_be_replaced)
{
    struct sharing_case {
        const char* name;
        DWORD share;
        bool replaced;
    };
    const sharing_case cases[] = {
        {"shared as a game shares it", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
        {"not to be deleted", FILE_SHARE_READ | FILE_SHARE_WRITE, false},
    };
    for (const sharing_case& held : cases) {
        SCOPED_TRACE(held.name);
        write_file("highscor.sco", table_file(before));
        const file_identity old = identity_of(L"highscor.sco");
        const HANDLE other = CreateFileW(L"highscor.sco", GENERIC_READ, held.share, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(save_ann());
        CloseHandle(other);
        EXPECT_EQ(file_bytes("highscor.sco"), after);
        EXPECT_EQ(identity_of(L"highscor.sco") == old, !held.replaced);
        EXPECT_FALSE(fs::exists("highscor.sco.tmp"));
    }
}

// The save lets its own handle on the old table go, since no file can
// take the place of one held open, but only with highscor.sco.lock still
// held; then one move puts the new table in place.
TEST_F(windows_store_test, lets_the_old_table_go_under_the_lock_then_moves_the_new_one_in_at_once)
{
    write_file("highscor.sco", table_file(before));
    store_files.move = watched_move;
    store_files.replace = watched_replace;
    ASSERT_TRUE(save_ann());
    EXPECT_EQ(seen.moves, 1);
    EXPECT_EQ(seen.replaces, 0);
    EXPECT_FALSE(seen.table_held_at_the_move);
    EXPECT_TRUE(seen.lock_held_at_the_move);
    EXPECT_EQ(file_bytes("highscor.sco"), after);
    EXPECT_EQ(others_in(folder), std::vector<std::string>{});
}

// A move that another program's open table keeps out is tried a few
// times, then ReplaceFileW takes its place; a move or a replace that fails
// otherwise leaves the table to be written over in place.
TEST_F(windows_store_test, a_table_held_open_is_replaced_and_one_that_cannot_be_is_written_over)
{
    struct fallback_case {
        const char* name;
        DWORD move_fails_with;
        DWORD replace_fails_with;
        int moves;
        int replaces;
        bool replaced;
    };
    const fallback_case cases[] = {
        {"sharing violation", ERROR_SHARING_VIOLATION, 0, 5, 1, true},
        {"held open with all sharing, as Wine tells it", ERROR_ACCESS_DENIED, 0, 5, 1, true},
        {"replace refused too", ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, 5, 1, false},
        {"a move that fails otherwise", ERROR_WRITE_PROTECT, 0, 1, 0, false},
    };
    for (const fallback_case& failing : cases) {
        SCOPED_TRACE(failing.name);
        seen = {};
        move_error = failing.move_fails_with;
        replace_error = failing.replace_fails_with;
        store_files.move = watched_move;
        store_files.replace = watched_replace;
        write_file("highscor.sco", table_file(before) + "\r\n\r\n");
        const file_identity old = identity_of(L"highscor.sco");
        ASSERT_TRUE(save_ann());
        EXPECT_EQ(seen.moves, failing.moves);
        EXPECT_EQ(seen.replaces, failing.replaces);
        EXPECT_EQ(file_bytes("highscor.sco"), after);
        EXPECT_EQ(identity_of(L"highscor.sco") == old, !failing.replaced);
        EXPECT_EQ(others_in(folder), std::vector<std::string>{});
    }
}

// What a save killed in ReplaceFileW's steps left, or one killed before:
// the next game's load takes a whole new table back in place of a missing
// one, and removes any other .tmp.
TEST_F(windows_store_test, the_load_takes_back_a_whole_table_left_in_the_tmp_beside_no_table)
{
    struct leftover_case {
        const char* name;
        const char* table;  // none: missing
        std::string temporary;
        score_table loaded;
        const char* table_after;
    };
    const std::string whole = table_file({{"Ann", "Zed", "Yan"}, {10, 9, 8}});
    const std::string old = table_file(before);
    const score_table empty = {{"", "", ""}, {0, 0, 0}};
    const leftover_case cases[] = {
        {"whole, no table", nullptr, whole, {{"Ann", "Zed", "Yan"}, {10, 9, 8}}, whole.c_str()},
        {"half written, no table", nullptr, whole.substr(0, 12), empty, nullptr},
        {"empty, no table", nullptr, "", empty, nullptr},
        {"whole, beside the table", old.c_str(), whole, before, old.c_str()},
    };
    for (const leftover_case& left : cases) {
        SCOPED_TRACE(left.name);
        fs::remove("highscor.sco");
        if (left.table != nullptr)
            write_file("highscor.sco", left.table);
        write_file("highscor.sco.tmp", left.temporary);
        set_table({{"junk", "junk", "junk"}, {77, 77, 77}});
        load_high_scores();
        expect_table(left.loaded);
        EXPECT_FALSE(high_score_file.damaged);
        EXPECT_EQ(fs::exists("highscor.sco"), left.table_after != nullptr);
        if (left.table_after != nullptr) {
            EXPECT_EQ(file_bytes("highscor.sco"), left.table_after);
        }
        EXPECT_EQ(others_in(folder), std::vector<std::string>{});
    }
}

// A .tmp that a live save is still writing is its own: the load waits for
// that save's lock, and then finds the table it put in place.
TEST_F(windows_store_test, the_load_leaves_the_tmp_of_a_save_under_way_to_it)
{
    const std::string whole = table_file({{"Ann", "Zed", "Yan"}, {10, 9, 8}});
    const HANDLE lock = CreateFileW(L"highscor.sco.lock", GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    OVERLAPPED everything{};
    ASSERT_TRUE(LockFileEx(lock, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &everything));
    write_file("highscor.sco.tmp", whole.substr(0, 12));
    std::thread other_save([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        write_file("highscor.sco.tmp", whole);
        MoveFileExW(L"highscor.sco.tmp", L"highscor.sco", MOVEFILE_REPLACE_EXISTING);
        UnlockFileEx(lock, 0, MAXDWORD, MAXDWORD, &everything);
    });
    load_high_scores();
    other_save.join();
    CloseHandle(lock);
    expect_table({{"Ann", "Zed", "Yan"}, {10, 9, 8}});
    EXPECT_EQ(file_bytes("highscor.sco"), whole);
}

// A game that may only rewrite in place keeps out of the last step of a
// save that lets the old table go before its .tmp takes the old one's
// place: it waits while the .tmp stands, up to a second, then gives up.
TEST_F(windows_store_test, a_rewrite_in_place_waits_while_another_save_puts_its_new_table_in_place)
{
    write_file("highscor.sco", table_file(before));
    write_file("highscor.sco.tmp", table_file(before));
    store_files.open = open_in_a_closed_folder;
    std::thread other_save([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        fs::remove("highscor.sco.tmp");
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(save_ann());
    other_save.join();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(file_bytes("highscor.sco"), after);

    write_file("highscor.sco", table_file(before));
    write_file("highscor.sco.tmp", "");
    EXPECT_FALSE(save_ann());
    EXPECT_EQ(high_score_file.unsaved, "Another game's save has not finished (highscor.sco.tmp)");
    EXPECT_EQ(file_bytes("highscor.sco"), table_file(before));
}

TEST_F(windows_store_test,
       in_a_folder_that_takes_no_new_file_writes_over_the_table_but_never_over_a_damaged_one)
{
    write_file("highscor.sco", table_file(before));
    store_files.open = open_in_a_closed_folder;
    ASSERT_TRUE(save_ann());
    EXPECT_EQ(file_bytes("highscor.sco"), after);
    EXPECT_FALSE(fs::exists("highscor.sco.lock"));

    const std::string damaged = "Ann\r\nlots\r\n";
    write_file("highscor.sco", damaged);
    EXPECT_FALSE(save_ann());
    EXPECT_EQ(file_bytes("highscor.sco"), damaged);
    EXPECT_FALSE(fs::exists("highscor.sco.damaged"));
}

TEST_F(windows_store_test, copies_of_damaged_files_never_overwrite_earlier_ones)
{
    write_file("highscor.sco.damaged", "first");
    for (const char* copy : {"highscor.sco.damaged.1", "highscor.sco.damaged.2"}) {
        const std::string damaged = std::string("Ann\r\nlots\r\n") + copy;
        write_file("highscor.sco", damaged);
        ASSERT_TRUE(save_ann());
        EXPECT_EQ(high_score_file.damaged_copy, copy);
        EXPECT_EQ(file_bytes(copy), damaged);
        EXPECT_EQ(file_bytes("highscor.sco"), "Ann\r\n10\r\n-\r\n0\r\n-\r\n0\r\n");
    }
    EXPECT_EQ(file_bytes("highscor.sco.damaged"), "first");
}

TEST_F(windows_store_test, a_file_larger_than_a_table_is_read_at_its_start_and_never_written_over)
{
    std::string huge;
    while (huge.size() <= 64 * 1024)
        huge += "Zed 9 ";
    write_file("highscor.sco", huge);
    load_high_scores();
    expect_table({{"Zed", "Zed", "Zed"}, {9, 9, 9}});
    enter_high_score("Ann", 10);
    EXPECT_FALSE(save_high_scores());
    EXPECT_EQ(file_bytes("highscor.sco"), huge);
}

// The notes name the file by its full path, and say why in the system's
// words where it has them.
TEST_F(windows_store_test, a_folder_of_that_name_reads_empty_is_never_replaced_and_is_named)
{
    fs::create_directory("highscor.sco");
    load_high_scores();
    expect_table({{"", "", ""}, {0, 0, 0}});
    const std::string path = (fs::current_path() / "highscor.sco").string();
    EXPECT_EQ(high_score_file.unreadable, "It is a folder");
    EXPECT_EQ(high_score_file.path, path);
    enter_high_score("Ann", 10);
    EXPECT_FALSE(save_high_scores());
    EXPECT_TRUE(fs::is_directory("highscor.sco"));
    EXPECT_EQ(high_score_file.unsaved, "It is a folder");
    EXPECT_EQ(high_score_file.unreadable, "");
    EXPECT_EQ(high_score_file.path, path);
}

TEST_F(windows_store_test, a_failed_save_tells_the_systems_reason)
{
    // No table and a folder that takes no new file: the lock cannot be made.
    store_files.open = open_in_a_closed_folder;
    EXPECT_FALSE(save_ann());
    EXPECT_EQ(high_score_file.unsaved, system_words(ERROR_ACCESS_DENIED));

    store_files = system_file_calls();
    write_file("highscor.sco", table_file(before));
    fs::create_directory("highscor.sco.lock");
    EXPECT_FALSE(save_ann());
    EXPECT_EQ(high_score_file.unsaved, "highscor.sco.lock is not a regular file");
}

// Checked on real Windows only: Wine shows a symbolic link as the file it
// points to, so the link is what the store is told.
TEST_F(windows_store_test, a_link_as_the_lock_or_as_a_table_to_write_over_is_refused)
{
    write_file("highscor.sco", table_file(before));
    write_file("highscor.sco.lock", "");
    store_files.attributes = attributes_with_a_link;

    link_name = L"highscor.sco.lock";
    EXPECT_FALSE(save_ann());
    EXPECT_EQ(file_bytes("highscor.sco"), table_file(before));

    fs::remove("highscor.sco.lock");
    link_name = L"highscor.sco";
    store_files.open = open_in_a_closed_folder;
    EXPECT_FALSE(save_ann());
    EXPECT_EQ(file_bytes("highscor.sco"), table_file(before));
}

}  // namespace
