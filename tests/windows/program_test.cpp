/*
 * Reads the built game's version resource and icon group through the Win32 version and resource
 * calls. SetUp reads the whole version block once for each test into information, and text() looks
 * up named strings in it. The icon test instead maps the file as data and reads its icon group
 * header and one icon. GLYPHSTORM_EXE and GLYPHSTORM_VERSION come from the build as macros.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

// glyphstorm.exe as Explorer reads it: the version, name, description and
// licence on its Details tab, and the icon in every size it shows.

namespace {

// A path of the Linux system that built the tests is on Wine's drive Z:.
std::wstring game_path()
{
    const std::string path = GLYPHSTORM_EXE;
    // For example, "/build/glyphstorm.exe" becomes "Z:/build/glyphstorm.exe"; a path that does not
    // start with '/' is kept as it is. Each byte is widened on its own, so only an ASCII path
    // keeps its meaning.
    return (path.starts_with('/') ? L"Z:" : L"") + std::wstring(path.begin(), path.end());
}

class game_program_test : public testing::Test {
protected:
    void SetUp() override
    {
        DWORD unused = 0;
        const DWORD size = GetFileVersionInfoSizeW(game_path().c_str(), &unused);
        // A size of 0 means the file has no version resource or cannot be read, and the ASSERT
        // stops the test before the buffer is used.
        ASSERT_GT(size, 0u) << "no version resource, error " << GetLastError();
        information.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(game_path().c_str(), 0, size, information.data()));
    }

    std::string text(const wchar_t* name)
    {
        void* value = nullptr;
        UINT length = 0;
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        // A missing name or an empty value both give an empty string, so no test needs to tell the
        // two apart.
        if (!VerQueryValueW(information.data(), path.c_str(), &value, &length) || length == 0)
            return {};
        // The length counts the terminating null, which length - 1 leaves out. A length of 0 has
        // already returned, so this cannot underflow.
        const std::wstring wide(static_cast<const wchar_t*>(value), length - 1);
        // Each wide character is cut down to one byte, which keeps ASCII values unchanged for
        // comparison.
        return std::string(wide.begin(), wide.end());
    }

    std::vector<unsigned char> information;
};

TEST_F(game_program_test, names_the_game_its_version_and_licence)
{
    EXPECT_EQ(text(L"ProductName"), "Glyphstorm");
    EXPECT_EQ(text(L"ProductVersion"), GLYPHSTORM_VERSION);
    EXPECT_EQ(text(L"FileVersion"), GLYPHSTORM_VERSION);
    EXPECT_EQ(text(L"OriginalFilename"), "glyphstorm.exe");
    EXPECT_TRUE(text(L"FileDescription").starts_with("Glyphstorm, ")) << text(L"FileDescription");
    const std::string copyright = text(L"LegalCopyright");
    EXPECT_TRUE(copyright.starts_with("Copyright (c) ")) << copyright;
    EXPECT_TRUE(copyright.ends_with("the Glyphstorm developers, under the MIT License")) << copyright;

    // The numbers Explorer sorts by: 1.11 is 1,11,0,0.
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(information.data(), L"\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto& fixed = *static_cast<const VS_FIXEDFILEINFO*>(value);
    // Only the major and minor numbers in dwProductVersionMS are compared; dwProductVersionLS is
    // not read.
    const std::string version = std::to_string(HIWORD(fixed.dwProductVersionMS)) + '.' +
                                std::to_string(LOWORD(fixed.dwProductVersionMS));
    EXPECT_EQ(version, GLYPHSTORM_VERSION);
    EXPECT_EQ(fixed.dwFileVersionMS, fixed.dwProductVersionMS);
    EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST_F(game_program_test, carries_its_icon_in_several_sizes)
{
    // Loaded as data, so none of the game's code runs while its resources are read.
    const HMODULE game = LoadLibraryExW(game_path().c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(game, nullptr) << GetLastError();
    const HRSRC group = FindResourceW(game, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    ASSERT_NE(group, nullptr);
    // Six bytes cover the three WORDs of the header that are read below.
    ASSERT_GE(SizeofResource(game, group), 6u);
    // The group's header: reserved, type 1 (icon), the number of images.
    const auto* header = static_cast<const WORD*>(LockResource(LoadResource(game, group)));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header[1], 1);
    EXPECT_GE(header[2], 3) << "a small, a middling and a large icon at least";
    // Explorer's large icon comes from the same group.
    const HICON large = static_cast<HICON>(LoadImageW(game, MAKEINTRESOURCEW(1), IMAGE_ICON, 48, 48, 0));
    EXPECT_NE(large, nullptr);
    if (large != nullptr)
        DestroyIcon(large);
    FreeLibrary(game);
}

}  // namespace
