#include "e2e/terminal_driver.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

// The Debian package, made from this build by CPack as a packager makes it
// from the release build, and looked at with dpkg-deb as a packager would.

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

TEST(debian_package, holds_the_game_its_gzipped_page_the_licence_and_a_desktop_entry)
{
#ifdef GLYPHSTORM_SANITIZED
    GTEST_SKIP() << "a package is made from a build without the sanitizers";
#endif
    const scratch_directory work;
    ASSERT_TRUE(output_of(shell_word(CPACK_COMMAND) + " --config " + shell_word(PACKAGE_CONFIG) +
                          " -G DEB -B " + shell_word(work.path())));
    std::string package;
    for (const auto& entry : std::filesystem::directory_iterator(work.path()))
        if (entry.path().extension() == ".deb")
            package = entry.path().string();
    ASSERT_FALSE(package.empty()) << "no .deb in " << work.path();

    const std::optional<std::string> listing = output_of("dpkg-deb -c " + shell_word(package));
    ASSERT_TRUE(listing);
    EXPECT_TRUE(lists(*listing, "-rwxr-xr-x", "./usr/games/glyphstorm")) << *listing;
    EXPECT_TRUE(lists(*listing, "-rw-r--r--", "./usr/share/man/man6/glyphstorm.6.gz")) << *listing;
    EXPECT_TRUE(lists(*listing, "-rw-r--r--", "./usr/share/doc/glyphstorm/copyright")) << *listing;
    EXPECT_TRUE(lists(*listing, "-rw-r--r--", "./usr/share/doc/glyphstorm/NEWS")) << *listing;
    EXPECT_TRUE(lists(*listing, "-rw-r--r--", "./usr/share/applications/glyphstorm.desktop")) << *listing;

    // dpkg-shlibdeps found what the game links.
    const std::optional<std::string> depends = output_of("dpkg-deb -f " + shell_word(package) + " Depends");
    ASSERT_TRUE(depends);
    EXPECT_NE(depends->find("libc6 (>= "), std::string::npos) << *depends;

    // What is inside works: the game runs, the page is a manual page, the
    // entry opens a terminal from the games menu.
    const std::string root = work.path() + "/root";
    ASSERT_TRUE(output_of("dpkg-deb -x " + shell_word(package) + ' ' + shell_word(root)));
    const std::optional<std::string> version =
        output_of(shell_word(root + "/usr/games/glyphstorm") + " --version");
    ASSERT_TRUE(version);
    EXPECT_TRUE(version->starts_with("glyphstorm 1.11\n")) << *version;
    const std::optional<std::string> page =
        output_of("gzip -dc " + shell_word(root + "/usr/share/man/man6/glyphstorm.6.gz"));
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->starts_with(".TH GLYPHSTORM 6 ")) << page->substr(0, 80);
    const std::string entry = work.read_file("root/usr/share/applications/glyphstorm.desktop");
    EXPECT_TRUE(entry.starts_with("[Desktop Entry]\n")) << entry;
    EXPECT_NE(entry.find("\nTerminal=true\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nCategories=Game;"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nExec=glyphstorm\n"), std::string::npos) << entry;
}

}  // namespace
