' The control as a VBScript page sees it, run by cscript; counts its checks
' and sets the exit code, since wine's cscript exits 0 after an error.
Option Explicit
Dim passed, failed, progId, ctl
passed = 0
failed = 0

Sub Check(ok, what)
    If ok Then
        passed = passed + 1
    Else
        failed = failed + 1
        WScript.Echo "FAILED: " & what
    End If
End Sub

progId = "NuboCtl.Test"
If WScript.Arguments.Count > 0 Then progId = WScript.Arguments(0)

On Error Resume Next
Set ctl = CreateObject(progId)
Check Err.Number = 0, "create " & progId & " (" & Hex(Err.Number) & ")"
Err.Clear
If IsObject(ctl) Then
    Dim code
    code = ctl.errCode
    Check Err.Number = 0, "read errCode (" & Hex(Err.Number) & ")"
    Check VarType(code) = vbLong, "errCode is a Long (" & VarType(code) & ")"
    Check code = 0, "errCode starts at 0"
    Err.Clear
End If
On Error GoTo 0

WScript.Echo "vbscript: " & passed & " passed, " & failed & " failed"
If failed = 0 And passed > 0 Then
    WScript.Quit 0
Else
    WScript.Quit 1
End If
