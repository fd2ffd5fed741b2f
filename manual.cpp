#include "manual.h"

#include <filesystem>
#include <system_error>

std::string_view manual_command()
{
    // man shows a name with a slash in it as a file, not as a page to look up.
    std::error_code unreadable;
    if (std::filesystem::is_regular_file("doc/glyphstorm.6", unreadable))
        return "man ./doc/glyphstorm.6";
    return "man glyphstorm";
}
