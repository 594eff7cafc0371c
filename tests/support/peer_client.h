// Drives the reference server (the peer program) from a test.
#ifndef NUBO_TEST_PEER_CLIENT_H
#define NUBO_TEST_PEER_CLIENT_H

#include <map>
#include <string>

#include "support/test_support.h"

class peer_server {
public:
    // enc_kind: "sm2" or "rsa", the server's encryption key.
    explicit peer_server(const std::string &enc_kind);

    const std::string &dir() const { return dir_.path(); }
    std::string file(const std::string &name) const { return dir_.file(name); }
    bytes file_bytes(const std::string &name) const { return bytes_of(read_file(file(name))); }

    struct answer_t {
        bytes server_random;
        bytes signature;
    };
    // form: "der" or "pem", the certificate bytes the server signs.
    answer_t answer(const bytes &client_random, const std::string &form = "der");
    bytes finish(const bytes &encrypted_pre_master_key); // the pre-master key
    bytes session(const std::string &op, const bytes &data); // encrypt, decrypt, hmac, cmac

private:
    std::map<std::string, std::string> run(const std::string &args);
    std::string run_raw(const std::string &args);
    static bytes bytes_of(const std::string &s) { return bytes(s.begin(), s.end()); }

    temp_dir dir_;
};

#endif
