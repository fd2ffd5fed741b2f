#include "game_fixture.h"
#include "save_hook.h"
#include "scores/high_scores.h"
#include "windows/store_files.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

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

BOOL replace_refused(const wchar_t*, const wchar_t*)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

class windows_store_test : public game_test {
protected:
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

TEST_F(windows_store_test, a_replace_that_fails_falls_back_to_writing_over_the_table)
{
    write_file("highscor.sco", table_file(before) + "\r\n\r\n");
    store_files.replace = replace_refused;
    const file_identity old = identity_of(L"highscor.sco");
    ASSERT_TRUE(save_ann());
    EXPECT_EQ(file_bytes("highscor.sco"), after);
    EXPECT_EQ(identity_of(L"highscor.sco"), old);
    EXPECT_FALSE(fs::exists("highscor.sco.tmp"));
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

TEST_F(windows_store_test, a_folder_of_that_name_reads_empty_and_is_never_replaced)
{
    fs::create_directory("highscor.sco");
    load_high_scores();
    expect_table({{"", "", ""}, {0, 0, 0}});
    enter_high_score("Ann", 10);
    EXPECT_FALSE(save_high_scores());
    EXPECT_TRUE(fs::is_directory("highscor.sco"));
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
