// Conversions between the platform's narrow character set (the ANSI code
// page on Windows; UTF-8 elsewhere) and UTF-8. Each result ends at its first
// NUL; an empty text converts to an empty text.
#ifndef NUBOCTL_TEXT_CONV_H
#define NUBOCTL_TEXT_CONV_H

#include <string>

namespace nuboctl {

std::string ansi_to_utf8(const std::string &text);
std::string utf8_to_ansi(const std::string &text);

} // namespace nuboctl

#endif
