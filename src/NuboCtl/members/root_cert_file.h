// The page's root certificates, rewritten as PEM blocks into the user's
// root-certificate file.
#ifndef NUBOCTL_ROOT_CERT_FILE_H
#define NUBOCTL_ROOT_CERT_FILE_H

#include <string>

namespace nuboctl {

// "%appdata%\quillmere\ca.pem" before expansion.
extern const char kRootCertificatePath[];

// The file's text for the page's certificate text: each body between the
// BEGIN and END markers (or the whole rest without them) in 64-character
// lines between fresh markers.
std::string root_certificate_pem(const std::string &text);

} // namespace nuboctl

#endif
