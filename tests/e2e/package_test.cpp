#include "e2e/terminal_driver.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The Debian package and the tarball, made from this build by CPack as a
// packager makes them from the release build, and looked at as a packager
// would: with dpkg-deb, lintian and the validators of desktop entries and
// AppStream metainfo.

namespace {

// A path as one word of a shell command; the paths here hold no quotes.
std::string shell_word(const std::string& word) { return '\'' + word + '\''; }

// What `command` writes on standard output; nothing when it fails.
std::optional<std::string> output_of(const std::string& command)
{
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string output;
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        output.append(chunk, got);
    const int status = pclose(pipe);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << command << " failed:\n" << output;
        return std::nullopt;
    }
    return output;
}

// dpkg-deb -c lists one file a line, its mode first and its path last.
bool lists(const std::string& listing, const std::string& mode, const std::string& path)
{
    std::size_t start = 0;
    for (std::size_t end; (end = listing.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = listing.substr(start, end - start);
        if (line.starts_with(mode) && line.ends_with(' ' + path))
            return true;
    }
    return false;
}

// Where a tool the test asks is missing, as off Debian.
bool have(const std::string& command)
{
    return std::system(("command -v " + command + " >/dev/null 2>&1").c_str()) == 0;
}

// The files under `root`, as paths from it, sorted.
std::vector<std::string> files_under(const std::string& root)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.push_back(std::filesystem::relative(entry.path(), root).string());
    std::sort(files.begin(), files.end());
    return files;
}

// The one file of `folder` whose name ends so.
std::string made_in(const std::string& folder, const std::string& ending)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().string().ends_with(ending))
            return entry.path().string();
    return {};
}

// The package, made by cpack in `folder`.
std::string make_package(const std::string& generator, const std::string& folder, const std::string& ending)
{
    if (!output_of(shell_word(CPACK_COMMAND) + " --config " + shell_word(PACKAGE_CONFIG) + " -G " +
                   generator + " -B " + shell_word(folder)))
        return {};
    return made_in(folder, ending);
}

// The words of a desktop entry's Exec line, as a launcher reads them: the
// value's escapes first, then the quoting of its arguments.
std::vector<std::string> exec_words(std::string value)
{
    std::string unescaped;
    for (std::size_t at = 0; at < value.size(); ++at)
        unescaped +=
            value[at] == '\\' && at + 1 < value.size() && value[at + 1] == '\\' ? value[++at] : value[at];
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, in_word = false;
    for (std::size_t at = 0; at < unescaped.size(); ++at) {
        const char c = unescaped[at];
        if (quoted && c == '\\' && at + 1 < unescaped.size()) {
            word += unescaped[++at];
        }
        else if (c == '"') {
            quoted = !quoted;
            in_word = true;
        }
        else if (c == ' ' && !quoted) {
            if (in_word)
                words.push_back(word);
            word.clear();
            in_word = false;
        }
        else {
            word += c;
            in_word = true;
        }
    }
    if (in_word)
        words.push_back(word);
    return words;
}

std::string line_of(const std::string& text, const std::string& start)
{
    const std::size_t at = text.find('\n' + start);
    if (at == std::string::npos)
        return {};
    const std::size_t from = at + 1 + start.size();
    return text.substr(from, text.find('\n', from) - from);
}

// A package made in `work`, and unpacked under `root`.
struct made_package {
    const scratch_directory& work;
    std::string package;
    std::string root;
};

void expect_the_game_its_page_icons_metainfo_and_a_changelog_in_debian_format(const made_package& made)
{
    const auto& [work, package, root] = made;
    const std::optional<std::string> listing = output_of("dpkg-deb -c " + shell_word(package));
    ASSERT_TRUE(listing);
    EXPECT_TRUE(lists(*listing, "-rwxr-xr-x", "./usr/games/glyphstorm")) << *listing;
    for (const char* file : {"./usr/share/man/man6/glyphstorm.6.gz", "./usr/share/doc/glyphstorm/copyright",
                             "./usr/share/doc/glyphstorm/NEWS", "./usr/share/doc/glyphstorm/changelog.gz",
                             "./usr/share/applications/glyphstorm.desktop",
                             "./usr/share/icons/hicolor/scalable/apps/glyphstorm.svg",
                             "./usr/share/icons/hicolor/48x48/apps/glyphstorm.png",
                             "./usr/share/metainfo/io.github.glyphstorm.glyphstorm.metainfo.xml"})
        EXPECT_TRUE(lists(*listing, "-rw-r--r--", file)) << file << '\n' << *listing;

    // dpkg-shlibdeps found what the game links.
    const std::optional<std::string> depends = output_of("dpkg-deb -f " + shell_word(package) + " Depends");
    ASSERT_TRUE(depends);
    EXPECT_NE(depends->find("libc6 (>= "), std::string::npos) << *depends;

    // What is inside works: the game runs, the page is a manual page, the
    // changelog reads as Debian's.
    const std::optional<std::string> version =
        output_of(shell_word(root + "/usr/games/glyphstorm") + " --version");
    ASSERT_TRUE(version);
    EXPECT_TRUE(version->starts_with("glyphstorm 1.11\nCopyright ")) << *version;
    const std::optional<std::string> page =
        output_of("gzip -dc " + shell_word(root + "/usr/share/man/man6/glyphstorm.6.gz"));
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->starts_with(".TH GLYPHSTORM 6 ")) << page->substr(0, 80);
    const std::optional<std::string> changes =
        output_of("gzip -dc " + shell_word(root + "/usr/share/doc/glyphstorm/changelog.gz") +
                  " | dpkg-parsechangelog -l - -S Version");
    EXPECT_EQ(changes, "1.11\n");
}

// The entry starts the game from the games menu, in a terminal, in a folder
// of its own in the player's data folder, made on first use.
void expect_a_desktop_entry_that_starts_the_game_in_the_players_data_folder(const made_package& made)
{
    const auto& [work, package, root] = made;
    const std::string entry = work.read_file("root/usr/share/applications/glyphstorm.desktop");
    EXPECT_TRUE(entry.starts_with("[Desktop Entry]\n")) << entry;
    EXPECT_EQ(line_of(entry, "Terminal="), "true") << entry;
    EXPECT_TRUE(line_of(entry, "Categories=").starts_with("Game;")) << entry;
    EXPECT_EQ(line_of(entry, "Icon="), "glyphstorm") << entry;

    const std::vector<std::string> words = exec_words(line_of(entry, "Exec="));
    ASSERT_EQ(words.size(), 3u) << entry;
    EXPECT_EQ(words[0], "sh");
    EXPECT_EQ(words[1], "-c");
    ASSERT_EQ(words[2].find('\''), std::string::npos) << words[2];
    // A glyphstorm that tells where it was started, in place of the game.
    const std::string bin = work.path() + "/bin";
    std::filesystem::create_directory(bin);
    work.write_file("bin/glyphstorm", "#!/bin/sh\npwd\n");
    std::filesystem::permissions(bin + "/glyphstorm", std::filesystem::perms::owner_all);
    const std::string run =
        "cd / && PATH=" + shell_word(bin) + ":\"$PATH\" HOME=" + shell_word(work.path()) + ' ';
    const std::string script = " sh -c '" + words[2] + "'";
    EXPECT_EQ(output_of(run + "XDG_DATA_HOME=" + script), work.path() + "/.local/share/glyphstorm\n");
    EXPECT_EQ(output_of(run + "XDG_DATA_HOME=" + shell_word(work.path() + "/my data") + script),
              work.path() + "/my data/glyphstorm\n");

    if (!have("desktop-file-validate")) {
        ADD_FAILURE() << "desktop-file-validate is missing (Debian: desktop-file-utils)";
        return;
    }
    EXPECT_EQ(
        output_of("desktop-file-validate " + shell_word(root + "/usr/share/applications/glyphstorm.desktop")),
        "");
}

// As a packager checks a package before it goes anywhere.
void expect_lintian_and_appstream_to_pass(const made_package& made)
{
    const auto& [work, package, root] = made;
    if (!have("lintian") || !have("appstreamcli")) {
        ADD_FAILURE() << "lintian or appstreamcli is missing (Debian: lintian appstream)";
        return;
    }
    const std::optional<std::string> report = output_of("lintian " + shell_word(package));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->find("E: "), std::string::npos) << *report;
    EXPECT_EQ(report->find("W: "), std::string::npos) << *report;
    EXPECT_TRUE(
        output_of("appstreamcli validate --no-net " +
                  shell_word(root + "/usr/share/metainfo/io.github.glyphstorm.glyphstorm.metainfo.xml")));
}

// Made again, the package is the same bytes; the tarball holds the same
// files with the game in bin/; and cmake --install installs what the
// package holds.
void expect_the_same_again_and_the_same_files_from_the_tarball_and_cmake_install(const made_package& made)
{
    const auto& [work, package, root] = made;
    const scratch_directory again;
    const std::string second = make_package("DEB", again.path(), ".deb");
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(again.read_file(std::filesystem::path(second).filename().string()),
              work.read_file(std::filesystem::path(package).filename().string()))
        << "two packages of the same build differ";

    std::vector<std::string> packaged = files_under(root);
    const std::string tarball = make_package("TGZ", again.path(), ".tar.gz");
    ASSERT_FALSE(tarball.empty());
    const std::string unpacked = again.path() + "/unpacked";
    std::filesystem::create_directory(unpacked);
    ASSERT_TRUE(output_of("tar -xzf " + shell_word(tarball) + " -C " + shell_word(unpacked) +
                          " --strip-components=1"));
    std::vector<std::string> tarred = files_under(unpacked);
    std::vector<std::string> expected;
    for (const std::string& file : packaged)
        expected.push_back(file == "usr/games/glyphstorm" ? "bin/glyphstorm" : file.substr(4));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tarred, expected);

    const std::string installed = again.path() + "/installed";
    ASSERT_TRUE(output_of("DESTDIR=" + shell_word(installed) + ' ' + shell_word(CMAKE_COMMAND) +
                          " --install " + shell_word(BUILD_DIR) + " --prefix /usr --strip"));
    EXPECT_EQ(files_under(installed), packaged);
    EXPECT_EQ(again.read_file("installed/usr/games/glyphstorm"), work.read_file("root/usr/games/glyphstorm"))
        << "stripped as the package's";
}

// One test, as the parts make packages in the same build, one at a time.
TEST(debian_package, is_made_clean_and_the_same_again_as_a_packager_makes_it)
{
#ifdef GLYPHSTORM_SANITIZED
    GTEST_SKIP() << "a package is made from a build without the sanitizers";
#endif
    const scratch_directory work;
    made_package made{work, make_package("DEB", work.path(), ".deb"), work.path() + "/root"};
    ASSERT_FALSE(made.package.empty()) << "no .deb in " << work.path();
    ASSERT_TRUE(output_of("dpkg-deb -x " + shell_word(made.package) + ' ' + shell_word(made.root)));
    {
        SCOPED_TRACE("what it holds");
        expect_the_game_its_page_icons_metainfo_and_a_changelog_in_debian_format(made);
    }
    {
        SCOPED_TRACE("the desktop entry");
        expect_a_desktop_entry_that_starts_the_game_in_the_players_data_folder(made);
    }
    {
        SCOPED_TRACE("lintian and appstream");
        expect_lintian_and_appstream_to_pass(made);
    }
    {
        SCOPED_TRACE("made again");
        expect_the_same_again_and_the_same_files_from_the_tarball_and_cmake_install(made);
    }
}

}  // namespace
