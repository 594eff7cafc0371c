' The 17 scripting members from VBScript, and the whole key exchange against
' the reference server (nubo_peer.exe, stock crypto only), which checks every
' result. cscript members_test.vbs PEER_EXE WORK_DIR [PROGID]
'
' VBScript does arithmetic on the 64-bit context handle, so a page can make up
' numbers next to a live handle; none of them may reach memory. wine's cscript
' exits 0 after an uncaught error, so every check is counted and the exit code
' set.
Option Explicit

Const PARAM = &H0A000007
Const DECODE_ERR = &H0A060004
Const VERIFY_ERR = &H0A060008

Dim passed, failed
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

Sub Equal(got, want, what)
    Check got = want, what & ": got " & got & ", want " & want
End Sub

' An error that ended a block early (the block runs under the caller's
' On Error Resume Next, which resumes after the call).
Sub Report(what)
    If Err.Number <> 0 Then
        Check False, what & ": " & Err.Number & " " & Err.Description
        Err.Clear
    End If
End Sub

Dim args, peerExe, workDir, progId, shell, fso, ctl
Set args = WScript.Arguments
peerExe = args(0)
workDir = args(1)
progId = "NuboCtl.Test"
If args.Count > 2 Then progId = args(2)
Set shell = CreateObject("WScript.Shell")
Set fso = CreateObject("Scripting.FileSystemObject")

Function ReadText(path)
    Dim f
    Set f = fso.OpenTextFile(path, 1)
    ReadText = ""
    If Not f.AtEndOfStream Then ReadText = f.ReadAll()
    f.Close
End Function

' Runs the peer with base64 byte strings; its output lines (through a file,
' as wine's pipes of WScript.Shell.Exec cannot be read).
Function Peer(command, dir, rest)
    Dim outFile, errFile, line, rc, text
    outFile = workDir & "\peer.out"
    errFile = workDir & "\peer.err"
    line = """" & peerExe & """ --base64 " & command & " """ & dir & """ " & rest
    rc = shell.Run("cmd /c """ & line & " > """ & outFile & """ 2> """ & errFile & """""", 0, True)
    If rc <> 0 Then Err.Raise vbObjectError + 1, "peer", "peer " & command & " exited " & rc & ": " & ReadText(errFile)
    text = Replace(ReadText(outFile), vbCr, "")
    Do While Right(text, 1) = vbLf
        text = Left(text, Len(text) - 1)
    Loop
    Peer = Split(text, vbLf)
End Function

' The first output line (wine's VBScript cannot index a call's result).
Function PeerLine(command, dir, rest)
    Dim lines
    lines = Peer(command, dir, rest)
    PeerLine = lines(0)
End Function

Function Field(lines, name)
    Dim i
    For i = 0 To UBound(lines)
        If Left(lines(i), Len(name) + 1) = name & "=" Then
            Field = Mid(lines(i), Len(name) + 2)
            Exit Function
        End If
    Next
    Err.Raise vbObjectError + 2, "peer", "no " & name & " from the peer"
End Function

Function Rep(text, count)
    Rep = Replace(Space(count), " ", text)
End Function

Sub Poison()
    ctl.base64_decode ""
    Equal ctl.errCode, PARAM, "errCode poisoned"
End Sub

Sub TextMembers()
    Poison
    Dim v
    v = ctl.get_version()
    Check Left(v, 8) = "2.0.0.2(" And Right(v, 1) = ")" And Len(v) > 9, "version text " & v
    Equal ctl.errCode, 0, "get_version sets errCode 0"

    Poison
    Check Len(ctl.get_strerror(PARAM)) > 0, "status text"
    Check ctl.get_strerror(PARAM) <> ctl.get_strerror(DECODE_ERR), "each status its own text"
    Check Len(ctl.get_strerror(-1)) > 0, "a made-up status has a text"
    Equal ctl.errCode, PARAM, "get_strerror leaves errCode"

    Equal ctl.base64_encode("A"), "QQ==", "base64_encode of one character"
    Equal ctl.errCode, 0, "encode status"
    Equal ctl.base64_encode(123), "MTIz", "a number becomes its text"
    Poison
    Equal ctl.base64_encode(""), "", "empty text"
    Equal ctl.base64_encode(Empty), "", "Empty"
    Equal ctl.errCode, PARAM, "empty texts leave errCode"
    Dim big, encoded
    big = Rep("0123456789abcdef", 65536)
    encoded = ctl.base64_encode(big)
    Equal Len(encoded), 4 * ((Len(big) + 2) \ 3), "a huge text"
    Equal ctl.base64_decode(encoded), big, "and back"

    Equal ctl.base64_decode("QQBC"), "A", "text ends at the first NUL byte"
    Equal ctl.errCode, 0, "decode status"
    Equal ctl.base64_decode("!!!!"), "", "no base64"
    Equal ctl.errCode, DECODE_ERR, "no base64 status"
    Equal ctl.base64_decode(Rep("*", 1048576)), "", "a huge text that is no base64"
    Equal ctl.errCode, DECODE_ERR, "huge status"
    Equal ctl.base64_decode(Empty), "", "Empty"
    Equal ctl.errCode, PARAM, "Empty status"
End Sub

' A number that is not a live context reaches no memory.
Sub DeadHandle(h, what)
    Equal ctl.ke_set_public_key(h, "", "", ""), PARAM, what & ": ke_set_public_key"
    Equal ctl.ke_set_certificate(h, "", "", ""), PARAM, what & ": ke_set_certificate"
    Equal ctl.ke_client_hello(h), "", what & ": ke_client_hello"
    Equal ctl.errCode, PARAM, what & ": ke_client_hello status"
    Equal ctl.ke_client_key_exchange(h, "AAAA", "", "", ""), "", what & ": ke_client_key_exchange"
    Equal ctl.errCode, PARAM, what & ": ke_client_key_exchange status"
    Equal ctl.ke_encrypt(h, "QUJDRA=="), "", what & ": ke_encrypt"
    Equal ctl.ke_decrypt(h, "QUJDRA=="), "", what & ": ke_decrypt"
    Equal ctl.ke_hmac(h, "QUJDRA=="), "", what & ": ke_hmac"
    Equal ctl.ke_cmac(h, "QUJDRA=="), "", what & ": ke_cmac"
    Equal ctl.errCode, PARAM, what & ": session status"
    If h >= 0 Then
        Equal ctl.ke_free(h), PARAM, what & ": ke_free"
        Equal ctl.errCode, PARAM, what & ": ke_free status"
    End If
End Sub

Sub Handles()
    Dim h, i
    h = ctl.ke_new()
    Equal ctl.errCode, 0, "ke_new status"
    Equal VarType(h), 20, "the handle is a 64-bit integer (VT_I8)"
    Equal Len(ctl.ke_client_hello(h)), 44, "a live context draws a client random"
    ' Numbers next to a live handle are no contexts.
    For Each i In Array(8, 1, -1, -8, 4096)
        DeadHandle h + i, "handle" & i
    Next
    Equal Len(ctl.ke_client_hello(h)), 44, "the live context is untouched"
    Equal ctl.ke_free(h), 0, "ke_free"
    Equal ctl.errCode, 0, "ke_free status"
    DeadHandle h, "freed handle"
    DeadHandle 12345, "made-up handle"
    DeadHandle -1, "made-up negative handle"
    Poison
    Equal ctl.ke_free(h - h), 0, "ke_free(0)"
    Equal ctl.errCode, PARAM, "ke_free(0) leaves errCode"
    Equal ctl.ke_client_hello(0), "", "handle 0"
    Equal ctl.errCode, PARAM, "handle 0 status"
End Sub

Sub KeySetters(dir)
    Dim h, sig, enc
    h = ctl.ke_new()
    sig = PeerLine("show", dir, "sig.der")
    enc = PeerLine("show", dir, "enc.der")
    Equal ctl.ke_set_certificate(h, sig, enc, ""), 0, "the server's certificates"
    Equal ctl.ke_set_certificate(h, "%%%%", enc, ""), DECODE_ERR, "a certificate that is no base64"
    Check ctl.ke_set_certificate(h, "AAAA", "", "") <> 0, "bytes that are no certificate"
    Check ctl.ke_set_public_key(h, "AAAAAAAA", "", "pass") <> 0, "bytes that are no key"
    Equal ctl.ke_set_public_key(h, sig, "%%%%", ""), DECODE_ERR, "a key that is no base64"
    Equal ctl.ke_set_public_key(h, 1234, 5678, 9), ctl.errCode, "numbers for texts"
    Equal ctl.ke_free(h), 0, "ke_free"
End Sub

Function RootFile()
    ' wine's ExpandEnvironmentStrings keeps the terminating NUL.
    Dim appdata
    appdata = Replace(shell.ExpandEnvironmentStrings("%APPDATA%"), Chr(0), "")
    RootFile = Replace(ReadText(appdata & "\quillmere\ca.pem"), vbCr, "")
End Function

Sub RootCertificate(dir)
    Dim root, middle, h, body
    root = ctl.base64_decode(PeerLine("show", dir, "root.pem"))
    middle = ctl.base64_decode(PeerLine("show", dir, "intermediate.pem"))
    h = ctl.ke_new()
    Equal ctl.ke_set_root_certificate(h, root & middle), 0, "two certificates"
    Equal RootFile(), root & middle, "written as two blocks"
    Equal ctl.ke_set_root_certificate(h - h, "before" & vbCrLf & root & vbLf & vbLf), PARAM, _
          "handle 0 still writes the file"
    Equal RootFile(), root, "text before the marker and line breaks after the last one add nothing"
    body = Replace(Replace(Replace(root, "-----BEGIN CERTIFICATE-----", ""), "-----END CERTIFICATE-----", ""), vbLf, "")
    Equal ctl.ke_set_root_certificate(h, body), 0, "a bare body"
    Equal RootFile(), root, "gets the markers and 64-character lines"
    Equal ctl.ke_set_root_certificate(h + 8, root), PARAM, "a handle next to a live one"
    Equal ctl.ke_free(h), 0, "ke_free"
End Sub

Sub Exchange(kind)
    Dim dir, h, root, middle, clientRandom, answer, serverRandom, signature, sig, enc, sealed
    Dim message, cipher, reply, op
    dir = workDir & "\" & kind
    If Not fso.FolderExists(dir) Then fso.CreateFolder dir
    Peer "setup", dir, kind
    If kind = "sm2" Then
        KeySetters dir
        RootCertificate dir
    End If
    h = ctl.ke_new()
    root = ctl.base64_decode(PeerLine("show", dir, "root.pem"))
    middle = ctl.base64_decode(PeerLine("show", dir, "intermediate.pem"))
    Equal ctl.ke_set_root_certificate(h, root & middle), 0, kind & ": root certificates"

    clientRandom = ctl.ke_client_hello(h)
    Equal ctl.errCode, 0, kind & ": client hello"
    answer = Peer("answer", dir, clientRandom & " der")
    serverRandom = Field(answer, "server_random")
    signature = Field(answer, "signature")
    sig = PeerLine("show", dir, "sig.der")
    enc = PeerLine("show", dir, "enc.der")

    ' Bytes after a padded text are no base64 at all; after an unpadded one
    ' they make a longer signature.
    Equal ctl.ke_client_key_exchange(h, serverRandom, sig, enc, signature & "AAAA"), "", kind & ": a longer signature"
    If Right(signature, 1) = "=" Then
        Equal ctl.errCode, DECODE_ERR, kind & ": is no base64"
    Else
        Equal ctl.errCode, VERIFY_ERR, kind & ": is refused"
    End If
    sealed = ctl.ke_client_key_exchange(h, serverRandom, sig, enc, signature)
    Equal ctl.errCode, 0, kind & ": client key exchange"
    Equal Len(Field(Peer("finish", dir, sealed), "pre_master_key")), 64, kind & ": the server opens the key"

    message = ctl.base64_encode("a message from the page, a little longer than one block")
    cipher = ctl.ke_encrypt(h, message)
    Equal ctl.errCode, 0, kind & ": ke_encrypt"
    Equal PeerLine("decrypt", dir, cipher), message, kind & ": the server reads the page's message"
    reply = ctl.base64_encode("the server's reply")
    Equal ctl.ke_decrypt(h, PeerLine("encrypt", dir, reply)), reply, kind & ": the page reads the reply"
    Equal ctl.ke_hmac(h, message), PeerLine("hmac", dir, message), kind & ": HMAC-SM3"
    Equal ctl.ke_cmac(h, message), PeerLine("cmac", dir, message), kind & ": CMAC-SM4"
    Equal ctl.errCode, 0, kind & ": ke_cmac status"
    For Each op In Array("ke_encrypt", "ke_decrypt", "ke_hmac", "ke_cmac")
        Poison
        Select Case op
            Case "ke_encrypt": cipher = ctl.ke_encrypt(h, "")
            Case "ke_decrypt": cipher = ctl.ke_decrypt(h, "")
            Case "ke_hmac": cipher = ctl.ke_hmac(h, "")
            Case "ke_cmac": cipher = ctl.ke_cmac(h, "")
        End Select
        Equal cipher, "", kind & ": " & op & " of nothing"
        Equal ctl.errCode, 0, kind & ": " & op & " of nothing sets errCode 0"
    Next
    Equal ctl.ke_encrypt(h + 8, message), "", kind & ": a handle next to the live one"
    Equal ctl.errCode, PARAM, kind & ": is no context"

    Equal ctl.ke_free(h), 0, kind & ": ke_free"
    Equal ctl.ke_hmac(h, message), "", kind & ": the freed context is gone"
    Equal ctl.errCode, PARAM, kind & ": freed status"
End Sub

Sub SetLogfile()
    Dim h
    ctl.set_logfile workDir & "\page.log"
    Equal ctl.errCode, 0, "restart with a log file"
    ctl.set_logfile Empty
    Equal ctl.errCode, 0, "restart with the log on standard error"
    h = ctl.ke_new()
    Equal Len(ctl.ke_client_hello(h)), 44, "the library runs after a restart"
    ctl.ke_free h
End Sub

On Error Resume Next
Set ctl = CreateObject(progId)
Report "create " & progId
If IsObject(ctl) Then
    TextMembers
    Report "text members"
    Handles
    Report "handles"
    Exchange "sm2"
    Report "sm2 exchange"
    Exchange "rsa"
    Report "rsa exchange"
    SetLogfile
    Report "set_logfile"
End If
On Error GoTo 0

WScript.Echo "vbscript members: " & passed & " passed, " & failed & " failed"
If failed = 0 And passed > 0 Then WScript.Quit 0
WScript.Quit 1
