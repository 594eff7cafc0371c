// The control as a page script sees it, run by cscript. wine's cscript exits
// 0 even after an uncaught error: every check is counted and the exit code set.
var passed = 0, failed = 0;

function check(ok, what) {
    if (ok) {
        passed++;
    } else {
        failed++;
        WScript.Echo("FAILED: " + what);
    }
}

function attempt(what, body) {
    try {
        body();
    } catch (e) {
        check(false, what + ": " + (e.message || e.description || e));
    }
}

var progId = WScript.Arguments.length > 0 ? WScript.Arguments(0) : "NuboCtl.Test";
var ctl = null;
attempt("create " + progId, function () {
    ctl = new ActiveXObject(progId);
    check(ctl !== null, "control created");
});

if (ctl !== null) {
    attempt("errCode", function () {
        var code = ctl.errCode;
        check(typeof code === "number", "errCode is a number (" + typeof code + ")");
        check(code === 0, "errCode starts at 0 (" + code + ")");
    });
    attempt("a second control", function () {
        var other = new ActiveXObject(progId);
        check(other.errCode === 0, "a second control starts at 0");
    });
    attempt("no such member", function () {
        var threw = false;
        try {
            ctl.no_such_member();
        } catch (e) {
            threw = true;
        }
        check(threw, "an unknown member raises a script error");
    });
}

WScript.Echo("jscript: " + passed + " passed, " + failed + " failed");
WScript.Quit(failed === 0 && passed > 0 ? 0 : 1);
