#include "manual.h"

#include "console/utf8.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#if defined(__APPLE__)
#include <mach-o/dyld.h>

#include <cstdint>
#include <cstring>
#endif

namespace fs = std::filesystem;

namespace {

// What a game that is neither installed nor built in a checkout names.
constexpr std::string_view manual_elsewhere = "README.md in the game's source";

// The program's own file, links resolved; empty where the system does not
// tell.
fs::path own_file()
{
    std::error_code failed;
#if defined(__linux__)
    fs::path self = fs::read_symlink("/proc/self/exe", failed);
    return failed ? fs::path{} : self;
#elif defined(__APPLE__)
    std::uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string named(size, '\0');
    if (size == 0 || _NSGetExecutablePath(named.data(), &size) != 0)
        return {};
    named.resize(std::strlen(named.c_str()));
    fs::path self = fs::canonical(named, failed);
    return failed ? fs::path{} : self;
#else
    return {};
#endif
}

bool is_file(const fs::path& path)
{
    std::error_code failed;
    return fs::is_regular_file(path, failed);
}

bool same_place(const fs::path& a, const fs::path& b)
{
    std::error_code failed;
    return fs::equivalent(a, b, failed);
}

// A checkout holds the page beside what builds the game, and a build lies
// somewhere inside it, as build/ does after the README's first command.
fs::path checkout_around(const fs::path& program)
{
    for (fs::path folder = program.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        if (is_file(folder / "doc/glyphstorm.6") && is_file(folder / "CMakeLists.txt"))
            return folder;
        if (folder == folder.parent_path())
            break;
    }
    return {};
}

// Installed, the game lies in games/ or bin/ and its page in
// share/man/man6/ of the same place, gzipped or not.
fs::path installed_page(const fs::path& program)
{
    const fs::path pages = program.parent_path().parent_path() / "share/man/man6";
    for (const char* name : {"glyphstorm.6.gz", "glyphstorm.6"})
        if (is_file(pages / name))
            return pages / name;
    return {};
}

// man finds the page of a game whose folder is on the PATH, since it looks
// in share/man beside each of them.
bool on_path(const fs::path& folder)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return false;
    const std::string_view folders = path;
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string_view::npos)
            end = folders.size();
        const std::string_view entry = folders.substr(start, end - start);
        if (!entry.empty() && same_place(fs::path(entry), folder))
            return true;
        start = end + 1;
    }
    return false;
}

// Printable ASCII, and characters beyond it in well-formed UTF-8, that are
// no controls of any kind: a path that holds anything else is not shown.
bool printable(std::string_view text)
{
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text[0]);
        std::size_t length = 1;
        if (byte >= 0x80) {
            length = utf8_length(text);
            // U+0080 to U+009F are the C1 controls.
            if (length == 0 || (byte == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0))
                return false;
        }
        else if (byte < 0x20 || byte == 0x7F) {
            return false;
        }
        text.remove_prefix(length);
    }
    return true;
}

// A path as one word the shell takes as it stands: quoted where it holds
// anything but the letters of plain paths.
std::string shell_word(const std::string& path)
{
    if (path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+,:@%=") ==
        std::string::npos)
        return path;
    std::string quoted = "'";
    for (const char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + '\'';
}

// man takes a name with a slash in it as the page's file.
std::string page_command(const fs::path& page)
{
    const std::string path = page.string();
    return printable(path) ? "man " + shell_word(path) : std::string(manual_elsewhere);
}

std::string find_manual_command()
{
    std::error_code failed;
    const fs::path here = fs::current_path(failed);
    const fs::path program = own_file();
    if (program.empty()) {
        // Where the program cannot find itself, the working directory tells.
        if (is_file("doc/glyphstorm.6"))
            return "man ./doc/glyphstorm.6";
        return "man glyphstorm";
    }
    if (const fs::path checkout = checkout_around(program); !checkout.empty()) {
        if (!failed && same_place(checkout, here))
            return "man ./doc/glyphstorm.6";
        return page_command(checkout / "doc/glyphstorm.6");
    }
    if (const fs::path page = installed_page(program); !page.empty())
        return on_path(program.parent_path()) ? "man glyphstorm" : page_command(page);
    return std::string(manual_elsewhere);
}

}  // namespace

std::string_view manual_command()
{
    static const std::string command = find_manual_command();
    return command;
}
