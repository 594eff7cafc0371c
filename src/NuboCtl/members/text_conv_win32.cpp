/*
 * Converts between the ANSI code page and UTF-8 through UTF-16. Each direction calls the API once
 * to size the wide or narrow buffer and again to fill it. A failed or empty conversion yields an
 * empty text.
 */
#include "NuboCtl/members/text_conv.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace nuboctl {

namespace {

std::wstring to_wide(const std::string &text, UINT code_page)
{
    int len = MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (len <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(len), L'\0');
    MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(), len);
    return wide;
}

std::string from_wide(const std::wstring &wide, UINT code_page)
{
    int len =
        WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    if (len <= 0)
        return std::string();
    std::string out(static_cast<size_t>(len), '\0');
    WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), out.data(), len, nullptr, nullptr);
    // The input may carry embedded NULs through the conversion, so strlen cuts the result at the
    // first one, as the header requires.
    return std::string(out.c_str(), std::strlen(out.c_str()));
}

std::string convert(const std::string &text, UINT from, UINT to)
{
    if (text.empty())
        return text;
    return from_wide(to_wide(text, from), to);
}

} // namespace

std::string ansi_to_utf8(const std::string &text)
{
    return convert(text, CP_ACP, CP_UTF8);
}

std::string utf8_to_ansi(const std::string &text)
{
    return convert(text, CP_UTF8, CP_ACP);
}

} // namespace nuboctl
