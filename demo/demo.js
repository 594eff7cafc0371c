// A page script's whole key exchange through NuboCtl.dll, against the
// reference server (nubo_peer.exe, stock crypto only), step by step.
// cscript demo.js PEER_EXE WORK_DIR [sm2|rsa] [PROGID]
var args = WScript.Arguments;
var peerExe = args(0), workDir = args(1);
var kind = args.length > 2 ? args(2) : "sm2";
var progId = args.length > 3 ? args(3) : "NuboCtl.Demo";
var shell = new ActiveXObject("WScript.Shell");
var fso = new ActiveXObject("Scripting.FileSystemObject");

function readText(path) {
    var f = fso.OpenTextFile(path, 1);
    var text = f.AtEndOfStream ? "" : f.ReadAll();
    f.Close();
    return text;
}

// The server: one peer command, byte strings in base64; its output lines.
function server(command, rest) {
    var out = workDir + "\\peer.out", err = workDir + "\\peer.err";
    var line = "\"" + peerExe + "\" --base64 " + command + " \"" + workDir + "\"" + (rest ? " " + rest : "");
    if (shell.Run("cmd /c \"" + line + " > \"" + out + "\" 2> \"" + err + "\"\"", 0, true) !== 0)
        throw new Error("server " + command + ": " + readText(err));
    return readText(out).replace(/\r/g, "").replace(/\n+$/, "").split("\n");
}

function field(lines, name) {
    for (var i = 0; i < lines.length; i++)
        if (lines[i].indexOf(name + "=") === 0)
            return lines[i].substring(name.length + 1);
    throw new Error("no " + name + " from the server");
}

function byteCount(b64) {
    return b64.length / 4 * 3 - (b64.match(/=*$/)[0].length);
}

function shorten(b64) {
    return b64.length > 64 ? b64.substring(0, 64) + "..." : b64;
}

var ctl;

// The control's status check: every member leaves its status in errCode.
function ok(what) {
    if (ctl.errCode !== 0)
        throw new Error(what + " failed: " + ctl.get_strerror(ctl.errCode) + " (0x0" + ctl.errCode.toString(16) + ")");
}

function say(text) {
    WScript.Echo(text);
}

try {
    ctl = new ActiveXObject(progId);
    say("control    " + progId + ", version " + ctl.get_version());
    server("setup", kind);
    say("server     reference peer on stock OpenSSL: root CA, intermediate CA, SM2 signing key, " +
        kind.toUpperCase() + " encryption key");

    var h = ctl.ke_new();
    ok("ke_new");
    var root = ctl.base64_decode(server("show", "root.pem")[0]) + ctl.base64_decode(server("show", "intermediate.pem")[0]);
    ctl.ke_set_root_certificate(h, root);
    ok("ke_set_root_certificate");
    say("page       root certificates set (%APPDATA%\\quillmere\\ca.pem)");

    var clientRandom = ctl.ke_client_hello(h);
    ok("ke_client_hello");
    say("page       client random            " + clientRandom);

    var answer = server("answer", clientRandom + " der");
    var serverRandom = field(answer, "server_random"), signature = field(answer, "signature");
    say("server     server random            " + serverRandom);
    say("server     SM2 signature            " + shorten(signature));

    var sigCert = server("show", "sig.der")[0], encCert = server("show", "enc.der")[0];
    var sealed = ctl.ke_client_key_exchange(h, serverRandom, sigCert, encCert, signature);
    ok("ke_client_key_exchange");
    say("page       server certificate verified against the root; server signature verified");
    say("page       encrypted pre-master key " + shorten(sealed) + " (" + byteCount(sealed) + " bytes)");
    field(server("finish", sealed), "pre_master_key");
    say("server     pre-master key decrypted; session keys derived on both sides");

    var message = "Hello from the page: transfer 100.00 to account 42";
    var cipher = ctl.ke_encrypt(h, ctl.base64_encode(message));
    ok("ke_encrypt");
    say("page       encrypts \"" + message + "\"");
    say("           SM4-CBC                  " + shorten(cipher));
    var read = ctl.base64_decode(server("decrypt", cipher)[0]);
    say("server     reads    \"" + read + "\"");

    var reply = "Transfer accepted, reference 7731";
    var replyCipher = server("encrypt", ctl.base64_encode(reply))[0];
    say("server     encrypts \"" + reply + "\"");
    say("           SM4-CBC                  " + shorten(replyCipher));
    var plain = ctl.ke_decrypt(h, replyCipher);
    ok("ke_decrypt");
    say("page       decrypts \"" + ctl.base64_decode(plain) + "\"");

    var data = ctl.base64_encode(message);
    var hmac = ctl.ke_hmac(h, data), cmac = ctl.ke_cmac(h, data);
    ok("ke_hmac, ke_cmac");
    var same = hmac === server("hmac", data)[0] && cmac === server("cmac", data)[0];
    say("page       HMAC-SM3 " + hmac + (same ? "" : " (differs)"));
    say("page       CMAC-SM4 " + cmac + (same ? " (both equal to the server's)" : " (differs)"));
    ctl.ke_free(h);
    ok("ke_free");

    if (read !== message || ctl.base64_decode(plain) !== reply || !same)
        throw new Error("the two sides disagree");
    say("demo       done: the page and the server agree on every step");
    WScript.Quit(0);
} catch (e) {
    say("demo       FAILED: " + (e.message || e.description || e.number));
    WScript.Quit(1);
}
