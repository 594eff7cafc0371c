// The 17 scripting members as a page script drives them, and the whole key
// exchange against the reference server (nubo_peer.exe, stock crypto only),
// which checks every result. cscript members_test.js PEER_EXE WORK_DIR [PROGID]
//
// wine's JScript keeps the 64-bit context handle as an opaque value: it is
// only ever handed back, never printed or compared. wine's cscript exits 0
// after an uncaught error, so every check is counted and the exit code set.
var PARAM = 0x0a000007, DECODE = 0x0a060004, VERIFY = 0x0a060008;

var passed = 0, failed = 0;

function check(ok, what) {
    if (ok) {
        passed++;
    } else {
        failed++;
        WScript.Echo("FAILED: " + what);
    }
}

function equal(got, want, what) {
    check(got === want, what + ": got " + got + ", want " + want);
}

function attempt(what, body) {
    try {
        body();
    } catch (e) {
        check(false, what + ": " + e.number + " " + (e.message || e.description));
    }
}

var args = WScript.Arguments;
var peerExe = args(0), workDir = args(1);
var progId = args.length > 2 ? args(2) : "NuboCtl.Test";
var shell = new ActiveXObject("WScript.Shell");
var fso = new ActiveXObject("Scripting.FileSystemObject");

function readText(path) {
    var f = fso.OpenTextFile(path, 1);
    var text = f.AtEndOfStream ? "" : f.ReadAll();
    f.Close();
    return text;
}

// Runs the peer with base64 byte strings; its output lines. wine's pipes of
// WScript.Shell.Exec cannot be read, so the output goes through a file.
function peer(command, dir, rest) {
    var out = workDir + "\\peer.out", err = workDir + "\\peer.err";
    var line = "\"" + peerExe + "\" --base64 " + command + " \"" + dir + "\"" + (rest ? " " + rest : "");
    var rc = shell.Run("cmd /c \"" + line + " > \"" + out + "\" 2> \"" + err + "\"\"", 0, true);
    if (rc !== 0)
        throw new Error("peer " + command + " exited " + rc + ": " + readText(err));
    return readText(out).replace(/\r/g, "").replace(/\n+$/, "").split("\n");
}

// The value of "name=value" among the peer's lines.
function field(lines, name) {
    for (var i = 0; i < lines.length; i++)
        if (lines[i].indexOf(name + "=") === 0)
            return lines[i].substring(name.length + 1);
    throw new Error("no " + name + " from the peer");
}

function repeat(text, count) {
    var out = "";
    while (count > 0) {
        if (count & 1)
            out += text;
        text += text;
        count >>= 1;
    }
    return out;
}

var ctl = null;
attempt("create " + progId, function () {
    ctl = new ActiveXObject(progId);
});

// Puts a known status into errCode, to see which members leave it alone.
function poison() {
    ctl.base64_decode("");
    equal(ctl.errCode, PARAM, "errCode poisoned");
}

function textMembers() {
    attempt("get_version", function () {
        poison();
        var v = ctl.get_version();
        check(/^2\.0\.0\.2\(.+\)$/.test(v), "version text " + v);
        equal(ctl.errCode, 0, "get_version sets errCode 0");
    });
    attempt("get_strerror", function () {
        poison();
        var texts = [ctl.get_strerror(0), ctl.get_strerror(PARAM), ctl.get_strerror(DECODE), ctl.get_strerror(-1),
                     ctl.get_strerror(0x7fffffff)];
        for (var i = 0; i < texts.length; i++)
            check(typeof texts[i] === "string" && texts[i].length > 0, "status text " + i + ": " + texts[i]);
        check(texts[1] !== texts[2], "each status its own text");
        equal(ctl.errCode, PARAM, "get_strerror leaves errCode");
    });
    attempt("base64_encode", function () {
        equal(ctl.base64_encode("A"), "QQ==", "one character");
        equal(ctl.errCode, 0, "encode status");
        equal(ctl.base64_encode("hello, page"), "aGVsbG8sIHBhZ2U=", "a text");
        equal(ctl.base64_encode(123), "MTIz", "a number becomes its text");
        poison();
        equal(ctl.base64_encode(""), "", "empty text");
        equal(ctl.base64_encode(undefined), "", "undefined");
        equal(ctl.errCode, PARAM, "empty texts leave errCode");
        var big = repeat("0123456789abcdef", 65536); // 1 MiB
        var encoded = ctl.base64_encode(big);
        equal(encoded.length, 4 * Math.ceil(big.length / 3), "a huge text");
        equal(ctl.base64_decode(encoded), big, "and back");
        equal(ctl.base64_decode(ctl.base64_encode("caf\u00e9")), "caf\u00e9", "a character of the code page");
    });
    attempt("base64_decode", function () {
        equal(ctl.base64_decode("QQBC"), "A", "text ends at the first NUL byte");
        equal(ctl.errCode, 0, "decode status");
        var cases = [["", PARAM], [undefined, PARAM], ["!!!!", DECODE], ["QQ=", DECODE],
                     [repeat("*", 1 << 20), DECODE]];
        for (var i = 0; i < cases.length; i++) {
            equal(ctl.base64_decode(cases[i][0]), "", "bad input " + i + " gives no text");
            equal(ctl.errCode, cases[i][1], "bad input " + i + " status");
        }
    });
}

// A handle that is not a live context reaches no memory: every ke_ member
// answers PARAM with the result its rules give.
function deadHandle(h, what, unsigned) {
    equal(ctl.ke_set_public_key(h, "", "", ""), PARAM, what + ": ke_set_public_key");
    equal(ctl.ke_set_certificate(h, "", "", ""), PARAM, what + ": ke_set_certificate");
    equal(ctl.ke_client_hello(h), "", what + ": ke_client_hello");
    equal(ctl.errCode, PARAM, what + ": ke_client_hello status");
    equal(ctl.ke_client_key_exchange(h, "AAAA", "", "", ""), "", what + ": ke_client_key_exchange");
    equal(ctl.errCode, PARAM, what + ": ke_client_key_exchange status");
    var session = ["ke_encrypt", "ke_decrypt", "ke_hmac", "ke_cmac"];
    for (var i = 0; i < session.length; i++) {
        equal(ctl[session[i]](h, "QUJDRA=="), "", what + ": " + session[i]);
        equal(ctl.errCode, PARAM, what + ": " + session[i] + " status");
    }
    if (unsigned) {
        equal(ctl.ke_free(h), PARAM, what + ": ke_free");
        equal(ctl.errCode, PARAM, what + ": ke_free status");
    }
}

function handles() {
    attempt("ke_new and ke_free", function () {
        var h = ctl.ke_new();
        equal(ctl.errCode, 0, "ke_new status");
        equal(ctl.ke_client_hello(h).length, 44, "a live context draws a client random");
        equal(ctl.ke_free(h), 0, "ke_free");
        equal(ctl.errCode, 0, "ke_free status");
        deadHandle(h, "freed handle", true);
        deadHandle(12345, "made-up handle", true);
        // ke_free takes the handle unsigned: the host refuses a negative one.
        deadHandle(-1, "made-up negative handle", false);
        poison();
        equal(ctl.ke_free(0), 0, "ke_free(0)");
        equal(ctl.errCode, PARAM, "ke_free(0) leaves errCode");
        equal(ctl.ke_client_hello(0), "", "handle 0");
        equal(ctl.errCode, PARAM, "handle 0 status");
    });
    attempt("a handle of one control works on another", function () {
        var other = new ActiveXObject(progId);
        var h = other.ke_new();
        equal(ctl.ke_client_hello(h).length, 44, "client random through the other control");
        equal(ctl.ke_free(h), 0, "freed through the other control");
        equal(other.ke_free(h), PARAM, "and gone for the first");
    });
    attempt("a text where a handle is expected", function () {
        var threw = false;
        try {
            ctl.ke_free("not a handle");
        } catch (e) {
            threw = true;
        }
        check(threw, "the host refuses the conversion with a script error");
        equal(ctl.get_version().indexOf("2.0.0.2("), 0, "and the control goes on");
    });
}

function keySetters(dir) {
    attempt("ke_set_public_key and ke_set_certificate", function () {
        var h = ctl.ke_new();
        var sig = peer("show", dir, "sig.der")[0], enc = peer("show", dir, "enc.der")[0];
        equal(ctl.ke_set_certificate(h, sig, enc, ""), 0, "the server's certificates");
        equal(ctl.errCode, 0, "ke_set_certificate status");
        equal(ctl.ke_set_certificate(h, "", enc, ""), 0, "only the encryption certificate");
        equal(ctl.ke_set_certificate(h, "%%%%", enc, ""), DECODE, "a signing certificate that is no base64");
        equal(ctl.ke_set_certificate(h, sig, "%%%%", ""), DECODE, "an encryption certificate that is no base64");
        equal(ctl.errCode, DECODE, "decode status");
        check(ctl.ke_set_certificate(h, "AAAA", "", "") !== 0, "bytes that are no certificate");
        equal(ctl.ke_set_certificate(h, "", "", ""), ctl.errCode, "ret and errCode agree");
        check(ctl.ke_set_public_key(h, "AAAAAAAA", "", "pass") !== 0, "bytes that are no key");
        equal(ctl.ke_set_public_key(h, "%%%%", "", ""), DECODE, "a key that is no base64");
        equal(ctl.ke_set_public_key(h, 1234, 5678, 9), ctl.errCode, "numbers for texts");
        equal(ctl.ke_free(h), 0, "ke_free");
    });
}

function rootFile() {
    // wine's ExpandEnvironmentStrings keeps the terminating NUL.
    var appdata = shell.ExpandEnvironmentStrings("%APPDATA%").replace(/\0/g, "");
    return readText(appdata + "\\quillmere\\ca.pem").replace(/\r/g, "");
}

function rootCertificate(dir) {
    attempt("ke_set_root_certificate", function () {
        var root = ctl.base64_decode(peer("show", dir, "root.pem")[0]);
        var mid = ctl.base64_decode(peer("show", dir, "intermediate.pem")[0]);
        var h = ctl.ke_new();
        equal(ctl.ke_set_root_certificate(h, root + mid), 0, "two certificates");
        equal(rootFile(), root + mid, "written as two blocks");
        equal(ctl.ke_set_root_certificate(0, "before\n" + root.replace(/\n/g, "\r\n") + "after"), PARAM,
              "handle 0 still writes the file");
        equal(rootFile(), root + "-----BEGIN CERTIFICATE-----\nafter\n-----END CERTIFICATE-----\n",
              "text before the marker dropped, text after it a block of its own");
        var body = root.replace(/-----[A-Z ]+-----/g, "").replace(/\n/g, "");
        equal(ctl.ke_set_root_certificate(h, body), 0, "a bare body");
        equal(rootFile(), root, "gets the markers and 64-character lines");
        equal(ctl.ke_set_root_certificate(h, ""), ctl.errCode, "an empty text");
        equal(rootFile(), "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n", "one empty block");
        // A script hands over no null text: undefined arrives as an empty one.
        equal(ctl.ke_set_root_certificate(h, root), 0, "back to the root");
        check(ctl.ke_set_root_certificate(h, undefined) !== 0, "undefined");
        equal(rootFile(), "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n", "is an empty text");
        equal(ctl.ke_set_root_certificate(12345, root), PARAM, "a made-up handle");
        equal(ctl.ke_free(h), 0, "ke_free");
    });
}

// The whole exchange; the server checks every result of the page.
function exchange(kind) {
    var dir = workDir + "\\" + kind;
    attempt(kind + " exchange", function () {
        if (!fso.FolderExists(dir))
            fso.CreateFolder(dir);
        peer("setup", dir, kind);
        if (kind === "sm2") {
            keySetters(dir);
            rootCertificate(dir);
        }
        var h = ctl.ke_new();
        var root = ctl.base64_decode(peer("show", dir, "root.pem")[0]);
        var mid = ctl.base64_decode(peer("show", dir, "intermediate.pem")[0]);
        equal(ctl.ke_set_root_certificate(h, root + mid), 0, kind + ": root certificates");

        var clientRandom = ctl.ke_client_hello(h);
        equal(ctl.errCode, 0, kind + ": client hello");
        var answer = peer("answer", dir, clientRandom + " der");
        var serverRandom = field(answer, "server_random"), signature = field(answer, "signature");
        var sig = peer("show", dir, "sig.der")[0], enc = peer("show", dir, "enc.der")[0];

        var forged = (signature.charAt(8) === "A" ? "B" : "A");
        forged = signature.substring(0, 8) + forged + signature.substring(9);
        equal(ctl.ke_client_key_exchange(h, serverRandom, sig, enc, forged), "", kind + ": a forged signature");
        equal(ctl.errCode, VERIFY, kind + ": is refused");
        equal(ctl.ke_client_key_exchange(h, serverRandom, "!!!!", enc, signature), "", kind + ": bad base64");
        equal(ctl.errCode, DECODE, kind + ": bad base64 status");

        var sealed = ctl.ke_client_key_exchange(h, serverRandom, sig, enc, signature);
        equal(ctl.errCode, 0, kind + ": client key exchange");
        equal(field(peer("finish", dir, sealed), "pre_master_key").length, 64, kind + ": the server opens the key");

        var message = ctl.base64_encode("a message from the page, a little longer than one block");
        var cipher = ctl.ke_encrypt(h, message);
        equal(ctl.errCode, 0, kind + ": ke_encrypt");
        equal(peer("decrypt", dir, cipher)[0], message, kind + ": the server reads the page's message");
        var reply = ctl.base64_encode("the server's reply");
        equal(ctl.ke_decrypt(h, peer("encrypt", dir, reply)[0]), reply, kind + ": the page reads the reply");
        equal(ctl.ke_decrypt(h, peer("encrypt", dir, "QQ==")[0]), "QQ==", kind + ": a one-byte plaintext");
        equal(ctl.ke_hmac(h, message), peer("hmac", dir, message)[0], kind + ": HMAC-SM3");
        equal(ctl.ke_cmac(h, message), peer("cmac", dir, message)[0], kind + ": CMAC-SM4");
        equal(ctl.errCode, 0, kind + ": ke_cmac status");
        equal(ctl.ke_encrypt(h, 12345678), peer("encrypt", dir, "12345678")[0], kind + ": a number as base64");

        var session = ["ke_encrypt", "ke_decrypt", "ke_hmac", "ke_cmac"];
        for (var i = 0; i < session.length; i++) {
            poison();
            equal(ctl[session[i]](h, ""), "", kind + ": " + session[i] + " of nothing");
            equal(ctl.errCode, 0, kind + ": " + session[i] + " of nothing sets errCode 0");
            equal(ctl[session[i]](h, "!!!!"), "", kind + ": " + session[i] + " of bad base64");
            equal(ctl.errCode, DECODE, kind + ": " + session[i] + " of bad base64 status");
        }
        var tampered = cipher.substring(0, 4) + (cipher.charAt(4) === "A" ? "B" : "A") + cipher.substring(5);
        ctl.ke_decrypt(h, tampered.substring(0, 24) + "==");
        check(ctl.errCode !== 0, kind + ": a ciphertext cut short is refused");
        var huge = ctl.ke_encrypt(h, repeat("AAAA", 1 << 18)); // 768 KiB
        equal(ctl.errCode, 0, kind + ": a huge message");
        equal(ctl.ke_decrypt(h, huge), repeat("AAAA", 1 << 18), kind + ": and back");

        equal(ctl.ke_free(h), 0, kind + ": ke_free");
        equal(ctl.ke_encrypt(h, message), "", kind + ": the freed context is gone");
        equal(ctl.errCode, PARAM, kind + ": freed status");
    });
}

function setLogfile() {
    attempt("set_logfile", function () {
        var log = workDir + "\\page.log";
        ctl.set_logfile(log);
        equal(ctl.errCode, 0, "restart with a log file");
        ctl.ke_client_hello(0);
        check(fso.FileExists(log), "the library logs to it");
        ctl.set_logfile(undefined);
        equal(ctl.errCode, 0, "restart with the log on standard error");
        ctl.set_logfile("");
        equal(ctl.errCode, 0, "restart with a log file that cannot be opened");
        var h = ctl.ke_new();
        equal(ctl.ke_client_hello(h).length, 44, "the library runs after a restart");
        ctl.ke_free(h);
    });
}

if (ctl !== null) {
    textMembers();
    handles();
    exchange("sm2");
    exchange("rsa");
    setLogfile();
}

WScript.Echo("jscript members: " + passed + " passed, " + failed + " failed");
WScript.Quit(failed === 0 && passed > 0 ? 0 : 1);
