/*
 * Runs the peer program as a child process once per step, passing the step name, this server's
 * folder and hex arguments on its command line, and collects its standard output. Every step gets
 * the same folder, which the constructor's setup step prepares first. answer and finish parse
 * key=value lines, while session takes bare hex output.
 */
#include "support/peer_client.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace {

std::string hex_arg(const bytes &b)
{
    // An empty value becomes a literal pair of quotes, so the shell passes an empty argument and
    // later arguments keep their positions.
    return b.empty() ? std::string("\"\"") : to_hex(b);
}

} // namespace

peer_server::peer_server(const std::string &enc_kind)
{
    run_raw("setup " + dir() + " " + enc_kind);
}

std::string peer_server::run_raw(const std::string &args)
{
    std::string command = std::string(NUBO_PEER_PATH) + " " + args;
    std::FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("cannot start the peer");
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof(buf), pipe)) > 0;)
        out.append(buf, n);
    // A nonzero exit status throws with the first 60 characters of the arguments.
    if (pclose(pipe) != 0)
        throw std::runtime_error("peer failed: " + args.substr(0, 60));
    return out;
}

std::map<std::string, std::string> peer_server::run(const std::string &args)
{
    std::map<std::string, std::string> values;
    std::istringstream lines(run_raw(args));
    // Lines without '=' are skipped, and a repeated key keeps its last value. Only the first '='
    // splits, so "a=b=c" maps a to "b=c".
    for (std::string line; std::getline(lines, line);) {
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

peer_server::answer_t peer_server::answer(const bytes &client_random, const std::string &form)
{
    auto values = run("answer " + dir() + " " + hex_arg(client_random) + " " + form);
    // A key the peer did not print reads as an empty string through operator[], so from_hex yields
    // empty bytes.
    return {from_hex(values["server_random"]), from_hex(values["signature"])};
}

bytes peer_server::finish(const bytes &encrypted_pre_master_key)
{
    return from_hex(run("finish " + dir() + " " + hex_arg(encrypted_pre_master_key))["pre_master_key"]);
}

bytes peer_server::session(const std::string &op, const bytes &data)
{
    std::string out = run_raw(op + " " + dir() + " " + hex_arg(data));
    // Trailing line ends are stripped because from_hex reads pairs: "ab\r\n" would otherwise give
    // the pair "\r\n" to std::stoi.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return from_hex(out);
}
