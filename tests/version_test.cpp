#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// The manual page is a file of its own, so that man ./doc/glyphstorm.6
// reads it in a checkout; its title must name the version the build sets.
TEST(version, the_manual_page_names_the_version_of_the_build)
{
    std::ifstream page(GLYPHSTORM_SOURCE_DIR "/doc/glyphstorm.6");
    std::string title;
    ASSERT_TRUE(std::getline(page, title)) << "no manual page";
    EXPECT_TRUE(title.starts_with(".TH GLYPHSTORM 6 ")) << title;
    EXPECT_NE(title.find("\"Glyphstorm " GLYPHSTORM_VERSION "\""), std::string::npos) << title;
}

}  // namespace
