/*
 * Fetches the code's text from FormatMessageW, trims its ending, converts it to UTF-8 with a
 * measuring call and then a filling call, and frees the system's buffer.
 */
#include "windows/system_message.h"

#include <string_view>

std::string system_message(DWORD code)
{
    wchar_t* text = nullptr;
    // With the allocate flag the system allocates the text and writes its address into text; on
    // failure length is zero.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring_view words(text, text != nullptr ? length : 0);
    // "Access is denied.\r\n" becomes "Access is denied.".
    while (!words.empty() && (words.back() == L'\r' || words.back() == L'\n' || words.back() == L' '))
        words.remove_suffix(1);
    std::string message;
    if (!words.empty()) {
        const int size = static_cast<int>(words.size());
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, words.data(), size, nullptr, 0, nullptr, nullptr);
        message.resize(static_cast<std::size_t>(bytes > 0 ? bytes : 0));
        WideCharToMultiByte(CP_UTF8, 0, words.data(), size, message.data(), bytes, nullptr, nullptr);
    }
    LocalFree(text);
    // A code with no text, such as 12345, yields "error 12345".
    if (message.empty())
        message = "error " + std::to_string(code);
    return message;
}
