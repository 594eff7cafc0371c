#include "NuboCtl/members/root_cert_file.h"

namespace nuboctl {

const char kRootCertificatePath[] = "%appdata%\\quillmere\\ca.pem";

namespace {

const std::string kBegin = "-----BEGIN CERTIFICATE-----";
const std::string kEnd = "-----END CERTIFICATE-----";
constexpr size_t kLineLength = 64;

void append_block(std::string *out, const std::string &text, size_t body_start, size_t body_end)
{
    *out += kBegin + "\n";
    size_t copied = 0;
    for (size_t i = body_start; i < body_end; ++i) {
        if (text[i] == '\r' || text[i] == '\n')
            continue;
        *out += text[i];
        if (++copied % kLineLength == 0)
            *out += '\n';
    }
    if (copied % kLineLength != 0)
        *out += '\n';
    *out += kEnd + "\n";
}

// Nothing but white space after the last END marker: the usual line break
// that ends a PEM text, which must not become a block of its own.
bool only_white_space(const std::string &text, size_t from)
{
    return text.find_first_not_of(" \t\r\n", from) == std::string::npos;
}

} // namespace

std::string root_certificate_pem(const std::string &text)
{
    std::string out;
    size_t rest = 0;
    do {
        size_t begin = text.find(kBegin, rest);
        size_t body_start = begin == std::string::npos ? rest : begin + kBegin.size();
        size_t end = text.find(kEnd, rest);
        size_t body_end = end == std::string::npos ? text.size() : end;
        append_block(&out, text, body_start, body_end < body_start ? body_start : body_end);
        rest = end == std::string::npos ? text.size() : end + kEnd.size();
    } while (rest < text.size() && !only_white_space(text, rest));
    return out;
}

} // namespace nuboctl
