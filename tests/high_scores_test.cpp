#include "child_process.h"
#include "game_fixture.h"
#include "save_hook.h"
#include "scores/high_scores.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

void scramble_table() { set_table({{"junk", "junk", "junk"}, {77, 77, 77}}); }

void write_file(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string good_file(const score_table& wanted) { return table_file(wanted); }

// Nothing but the score file and its lock is left behind.
void expect_no_leftovers(const fs::path& folder)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        EXPECT_TRUE(entry.path().filename() == "highscor.sco" ||
                    entry.path().filename() == "highscor.sco.lock")
            << entry.path().filename();
}

// A game saves only the entries it made, so a table is written by entering
// it, best first, over a file of the lowest scores there are.
void save_table(const score_table& wanted)
{
    start_from_table({{"", "", ""}, {INT32_MIN, INT32_MIN, INT32_MIN}});
    for (int entry = 0; entry < 3; ++entry)
        enter_high_score(wanted.names[entry], wanted.scores[entry]);
    expect_table(wanted);
    ASSERT_TRUE(save_high_scores());
}

const score_table empty_table = {{"", "", ""}, {0, 0, 0}};

using high_scores_test = game_test;

TEST_F(high_scores_test, no_file_gives_an_empty_table)
{
    scramble_table();
    load_high_scores();
    expect_table(empty_table);
}

TEST_F(high_scores_test, a_saved_table_reads_back_entry_for_entry)
{
    const score_table tables[] = {
        {{"Ann", "Bob", "Cy"}, {2080, 1040, 104}},
        {{"Ann", "", ""}, {500, 0, 0}},
        {{"", "Bob", ""}, {0, -14, -20}},
        {{"", "", ""}, {0, 0, 0}},
        {{"Max", "Zero", ""}, {INT32_MAX, 0, INT32_MIN}},
        {{std::string(255, 'n'), "Bob", std::string(40, 'c')}, {3, 2, 1}},
        {{"\xc3\x89lise",
          "a\x01"
          "b",
          "x"},
         {3, 2, 1}},
    };
    for (const score_table& saved : tables) {
        SCOPED_TRACE(saved.names[0] + "/" + saved.names[1] + "/" + saved.names[2]);
        save_table(saved);
        EXPECT_EQ(file_bytes("highscor.sco"), good_file(saved));
        scramble_table();
        load_high_scores();
        expect_table(saved);
    }
    expect_no_leftovers(folder);
}

TEST_F(high_scores_test, file_is_six_lines_ending_in_carriage_return_and_line_feed)
{
    save_table({{"Ann", "Bob", "Cy"}, {2080, 1040, -14}});
    EXPECT_EQ(file_bytes("highscor.sco"), "Ann\r\n2080\r\nBob\r\n1040\r\nCy\r\n-14\r\n");

    save_table({{"Ann", "", ""}, {500, 0, 0}});
    EXPECT_EQ(file_bytes("highscor.sco"), "Ann\r\n500\r\n-\r\n0\r\n-\r\n0\r\n");

    // A second save of the same game places nothing twice.
    ASSERT_TRUE(save_high_scores());
    EXPECT_EQ(file_bytes("highscor.sco"), "Ann\r\n500\r\n-\r\n0\r\n-\r\n0\r\n");
}

TEST_F(high_scores_test, copies_of_damaged_files_never_overwrite_earlier_ones)
{
    write_file("highscor.sco.damaged", "first");
    for (const char* copy : {"highscor.sco.damaged.1", "highscor.sco.damaged.2"}) {
        const std::string damaged = std::string("Ann\r\nlots\r\n") + copy;
        write_file("highscor.sco", damaged);
        load_high_scores();
        enter_high_score("Ann", 5);
        ASSERT_TRUE(save_high_scores());
        EXPECT_EQ(high_score_file.damaged_copy, copy);
        EXPECT_EQ(file_bytes(copy), damaged);
    }
    EXPECT_EQ(file_bytes("highscor.sco.damaged"), "first");
}

TEST_F(high_scores_test, huge_file_is_read_only_at_its_start)
{
    std::string bytes;
    while (bytes.size() < 4 * 1024 * 1024)
        bytes += "Ann 5 ";
    write_file("highscor.sco", bytes);
    load_high_scores();
    expect_table({{"Ann", "Ann", "Ann"}, {5, 5, 5}});
}

TEST_F(high_scores_test, directory_of_that_name_reads_empty_and_cannot_be_replaced)
{
    fs::create_directory("highscor.sco");
    scramble_table();
    load_high_scores();
    expect_table(empty_table);

    enter_high_score("Ann", 3);
    EXPECT_FALSE(save_high_scores());
    EXPECT_TRUE(fs::is_directory("highscor.sco"));
    expect_no_leftovers(folder);
}

TEST_F(high_scores_test, fifo_of_that_name_does_not_hold_the_game_up_and_is_never_replaced)
{
    ASSERT_EQ(::mkfifo("highscor.sco", 0644), 0);
    scramble_table();
    load_high_scores();
    expect_table(empty_table);

    enter_high_score("Ann", 3);
    EXPECT_FALSE(save_high_scores());
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status("highscor.sco")));
    expect_no_leftovers(folder);
}

TEST_F(high_scores_test, failed_save_leaves_the_old_file_whole)
{
    const std::string old_file = "Ann\r\n2080\r\nBob\r\n1040\r\nCy\r\n104\r\n";
    write_file("highscor.sco", old_file);
    load_high_scores();
    // The name the new table is written under is taken by a directory.
    fs::create_directory("highscor.sco.tmp");
    write_file("highscor.sco.tmp/inside", "x");

    enter_high_score("New", 9999);
    EXPECT_FALSE(save_high_scores());
    EXPECT_EQ(file_bytes("highscor.sco"), old_file);
    EXPECT_TRUE(fs::exists("highscor.sco.tmp/inside"));
    // The reason names the file in the way.
    EXPECT_EQ(high_score_file.unsaved, std::string("highscor.sco.tmp: ") + std::strerror(EEXIST));
}

TEST_F(high_scores_test, leftover_of_a_dead_run_is_written_over_and_no_other_file_is_touched)
{
    write_file("highscor.sco.tmp", "half a tab");
    // Names like the game's own, but the player's.
    const char* const theirs[] = {"highscor.sco.2024", "highscor.sco.7", "highscor.sco.old"};
    for (const char* name : theirs)
        write_file(name, "not ours to remove");
    const folder_picture before = picture_of(folder);
    enter_high_score("Ann", 5);
    EXPECT_TRUE(save_high_scores());
    EXPECT_EQ(file_bytes("highscor.sco"), good_file({{"Ann", "", ""}, {5, 0, 0}}));
    const folder_picture after = picture_of(folder);
    for (const char* name : theirs) {
        ASSERT_EQ(after.count(name), 1u) << name;
        EXPECT_EQ(after.at(name), before.at(name)) << name;
        fs::remove(name);
    }
    expect_no_leftovers(folder);
}

TEST_F(high_scores_test, link_of_that_name_is_replaced_and_its_target_untouched)
{
    const std::string target = "Zed\r\n9\r\nYan\r\n8\r\nXi\r\n7\r\n";
    write_file("other.txt", target);
    fs::create_symlink("other.txt", "highscor.sco");
    load_high_scores();
    expect_table({{"Zed", "Yan", "Xi"}, {9, 8, 7}});

    enter_high_score("Ann", 10);
    ASSERT_TRUE(save_high_scores());
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("highscor.sco")));
    EXPECT_EQ(file_bytes("highscor.sco"), "Ann\r\n10\r\nZed\r\n9\r\nYan\r\n8\r\n");
    EXPECT_EQ(file_bytes("other.txt"), target);
}

// Where a save is told to wait, as the tests need it.
test_pipe* told_held = nullptr;      // gets a byte once the save holds its lock
test_pipe* told_to_go_on = nullptr;  // the save goes on when its writing end closes

void hold_the_save()
{
    told_held->send("x");
    told_to_go_on->receive_byte();
}

// A table of mode 0600 stays private and one of 0666 stays open to all,
// whatever the umask; the owner stays too where the test may set it. A save
// that a signal meets in the middle still ends whole before the game goes.
struct kept_case {
    const char* name;
    fs::perms mode;
    bool terminated;
};

// A failing case is named by its name, not by its bytes.
void PrintTo(const kept_case& param, std::ostream* out) { *out << param.name; }

class kept_by_a_save_test : public game_test, public testing::WithParamInterface<kept_case> {};

TEST_P(kept_by_a_save_test, mode_owner_and_nothing_left_beside_the_table_but_its_lock)
{
    const kept_case& kept = GetParam();
    const ::mode_t umask_before = ::umask(022);
    write_file("highscor.sco", good_file({{"Ann", "Bob", "Cy"}, {30, 20, 10}}));
    fs::permissions("highscor.sco", kept.mode);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown("highscor.sco", 65534, 65534), 0);
    }
    struct stat before {};
    ASSERT_EQ(::stat("highscor.sco", &before), 0);
    load_high_scores();
    enter_high_score("Rec", 50);

    if (kept.terminated) {
        test_pipe held;
        test_pipe go_on;
        const pid_t game = start_child([&] {
            held.close_end(0);
            go_on.close_end(1);
            told_held = &held;
            told_to_go_on = &go_on;
            while_a_save_holds_its_locks = hold_the_save;
            save_high_scores();
            return 0;
        });
        held.close_end(1);
        go_on.close_end(0);
        ASSERT_TRUE(held.receive_byte());
        ::kill(game, SIGTERM);
        go_on.close_end(1);
        const int status = wait_for_child(game);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    }
    else {
        EXPECT_TRUE(save_high_scores());
    }
    ::umask(umask_before);

    struct stat after {};
    ASSERT_EQ(::stat("highscor.sco", &after), 0);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(file_bytes("highscor.sco"), good_file({{"Rec", "Ann", "Bob"}, {50, 30, 20}}));
    expect_no_leftovers(folder);
    EXPECT_TRUE(fs::exists("highscor.sco.lock"));
}

INSTANTIATE_TEST_SUITE_P(saves, kept_by_a_save_test,
                         testing::Values(kept_case{"private_table",
                                                   fs::perms::owner_read | fs::perms::owner_write, false},
                                         kept_case{"open_table",
                                                   fs::perms::all & ~fs::perms::owner_exec &
                                                       ~fs::perms::group_exec & ~fs::perms::others_exec,
                                                   false},
                                         kept_case{"private_table_terminated_in_the_save",
                                                   fs::perms::owner_read | fs::perms::owner_write, true}),
                         [](const testing::TestParamInfo<kept_case>& param) { return param.param.name; });

// A folder that takes no new file, where the table is rewritten in place,
// and one that does, where a new file takes the old one's place. A game
// plays as nobody there, so that the folder's permissions bind.
struct folder_case {
    const char* name;
    fs::perms folder_mode;
};

// A failing case is named by its name, not by its bytes.
void PrintTo(const folder_case& param, std::ostream* out) { *out << param.name; }

const folder_case folder_cases[] = {
    {"in_place", read_only_folder},
    {"replaced", fs::perms::all},
};

std::string folder_case_name(const testing::TestParamInfo<folder_case>& param) { return param.param.name; }

// The table file as an earlier game left it, writable by all, in a folder of
// that mode.
void set_folder(const fs::path& folder, fs::perms folder_mode, const std::string& table)
{
    fs::permissions(folder, fs::perms::owner_all);
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        fs::remove_all(entry.path());
    write_file("highscor.sco", table);
    fs::permissions("highscor.sco", writable_by_all);
    fs::permissions(folder, folder_mode);
}

class killed_in_a_save_test : public game_test, public testing::WithParamInterface<folder_case> {
protected:
    void TearDown() override
    {
        fs::permissions(folder, fs::perms::owner_all);
        game_test::TearDown();
    }
};

// Its last name makes it longer than the table the record leaves, so that a
// rewrite in place has to cut the file short.
const score_table before_the_kill = {{"Ann", "Bob", "Cyrillus_Maximilian"}, {30, 20, 10}};
const score_table after_the_record = {{"Rec", "Ann", "Bob"}, {50, 30, 20}};

TEST_P(killed_in_a_save_test, at_any_system_call_leaves_a_table_the_next_game_reads_whole_and_saves_over)
{
#if !defined(__linux__)
    GTEST_SKIP() << "the kills come at ptrace's system-call stops, which are Linux's";
#else
    int kills = 0;
    int records_kept = 0;
    for (int count = 1; count < 1000 && !HasFailure(); ++count) {
        set_folder(folder, GetParam().folder_mode, table_file(before_the_kill));
        const bool killed = killed_at_system_call(count, [] {
            if (!become_nobody())
                return 2;
            load_high_scores();
            enter_high_score("Rec", 50);
            wait_to_be_traced();
            return save_high_scores() ? 0 : 1;
        });
        if (!killed)
            break;
        ++kills;
        SCOPED_TRACE("killed at system call " + std::to_string(count) + " of the save");
        scramble_table();
        load_high_scores();
        EXPECT_FALSE(high_score_file.damaged);
        const bool kept = settings.high_names[0] == "Rec";
        records_kept += kept ? 1 : 0;
        const score_table& found = kept ? after_the_record : before_the_kill;
        expect_table(found);

        const int next_game = in_child([] {
            if (!become_nobody())
                return 2;
            load_high_scores();
            enter_high_score("Two", 60);
            return save_high_scores() ? 0 : 1;
        });
        EXPECT_TRUE(exited_with(next_game, 0)) << next_game;
        EXPECT_EQ(file_bytes("highscor.sco"), table_file({{"Two", found.names[0], found.names[1]},
                                                          {60, found.scores[0], found.scores[1]}}));
        expect_no_leftovers(folder);
    }
    // Kills came both before the new table stood and after.
    EXPECT_GT(kills - records_kept, 0);
    EXPECT_GT(records_kept, 0);
#endif
}

INSTANTIATE_TEST_SUITE_P(folders, killed_in_a_save_test, testing::ValuesIn(folder_cases), folder_case_name);

// Another game holds a lock that this game's save waits for: a signal ends
// this game at once, and its save leaves the table as it was.
struct waiting_case {
    const char* name;
    const char* locked;  // the file the other game holds its lock on
    fs::perms folder_mode;
};

// A failing case is named by its name, not by its bytes.
void PrintTo(const waiting_case& param, std::ostream* out) { *out << param.name; }

class waiting_save_test : public game_test, public testing::WithParamInterface<waiting_case> {
protected:
    void TearDown() override
    {
        fs::permissions(folder, fs::perms::owner_all);
        game_test::TearDown();
    }
};

TEST_P(waiting_save_test, ends_at_once_on_a_signal)
{
    const waiting_case& wait = GetParam();
    const std::string table = table_file({{"Ann", "Bob", "Cy"}, {30, 20, 10}});
    set_folder(folder, fs::perms::owner_all, table);
    const int other_game = ::open(wait.locked, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(other_game, 0);
    ASSERT_EQ(::flock(other_game, LOCK_EX), 0);
    fs::permissions(folder, wait.folder_mode);
    load_high_scores();
    enter_high_score("Rec", 50);

    const pid_t game = start_child([other_game] {
        // Its copy would share the other game's lock.
        ::close(other_game);
        if (!become_nobody())
            return 2;
        save_high_scores();
        return 0;
    });
    EXPECT_TRUE(until_it_waits_for_a_lock(game));
    ::kill(game, SIGTERM);
    const std::optional<int> ended = ended_within(game, 2s);
    ::close(other_game);
    const int status = ended ? *ended : wait_for_child(game);
    EXPECT_TRUE(ended) << "the signal waited for the lock";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(file_bytes("highscor.sco"), table);
}

INSTANTIATE_TEST_SUITE_P(
    locks, waiting_save_test,
    testing::Values(waiting_case{"for_the_lock_file", "highscor.sco.lock", fs::perms::all},
                    waiting_case{"for_the_table_that_a_game_rewrites_in_place", "highscor.sco",
                                 fs::perms::all},
                    waiting_case{"to_rewrite_the_table_in_place", "highscor.sco", read_only_folder}),
    [](const testing::TestParamInfo<waiting_case>& param) { return param.param.name; });

}  // namespace
