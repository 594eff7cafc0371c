#include "NuboCtl/members/text_conv.h"

#include <cstring>

namespace nuboctl {

namespace {
// UTF-8 is the narrow character set here: nothing to convert.
std::string up_to_nul(const std::string &text)
{
    return std::string(text.c_str(), std::strlen(text.c_str()));
}
} // namespace

std::string ansi_to_utf8(const std::string &text)
{
    return up_to_nul(text);
}

std::string utf8_to_ansi(const std::string &text)
{
    return up_to_nul(text);
}

} // namespace nuboctl
