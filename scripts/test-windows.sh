#!/usr/bin/env bash
# The Windows stage: cross-builds the library, its tests and NuboCtl.dll with
# mingw-w64 against OpenSSL built from Debian's source, then, in a fresh 64-bit
# wine prefix, runs the library's tests, registers the control and checks it
# through regsvr32, reg query, a container of our own and cscript. wine runs on
# a virtual X display of its own, so that the control's window can be made.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)
jobs=$(nproc)
build=build/mingw

source scripts/lib/windows.sh

echo "=== build: windows"
windows_build "$build"
wine_start "$build"

echo "=== test: windows library under wine"
ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$jobs"

echo "=== test: windows control under wine"
passed=0
failed=0
ok() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAILED: $*"; }
expect() { # expect "what" command...
  local what=$1; shift
  if "$@"; then ok; else fail "$what"; fi
}

# Adds the "N passed, M failed" line of a test program to the totals.
run_counted() {
  local what=$1; shift
  local out rc=0
  out=$("$@" 2>&1) || rc=$?
  printf '%s\n' "$out" | tr -d '\r'
  local line
  line=$(printf '%s\n' "$out" | tr -d '\r' | grep -E '[0-9]+ passed, [0-9]+ failed' | tail -n 1 || true)
  if [[ $line =~ ([0-9]+)\ passed,\ ([0-9]+)\ failed ]]; then
    passed=$((passed + BASH_REMATCH[1]))
    failed=$((failed + BASH_REMATCH[2]))
  fi
  if [ "$rc" -ne 0 ] || [ -z "$line" ]; then fail "$what exited $rc"; fi
}

clsid='{7d2e9a41-5c3b-4f08-b6a1-0e4c8d2f9b73}'
libid='{c3f05b82-6a7d-4e19-9d2c-51b8e7a0f426}'
iid='{5a8c3e61-0f2d-4b97-8e4a-d6b1c7f02e38}'
dll=$(winepath -w "$build/src/NuboCtl/NuboCtl.dll")
class_key="HKCR\\CLSID\\$clsid"

# The data of a value (name or "" for the default) of a key, or nothing.
reg_value() {
  local key=$1 name=$2 out
  if [ -z "$name" ]; then
    out=$(wine reg query "$key" /ve 2>/dev/null) || return 1
    name='(Default)'
  else
    out=$(wine reg query "$key" /v "$name" 2>/dev/null) || return 1
  fi
  printf '%s\n' "$out" | tr -d '\r' | awk -v n="$name" '
    { sub(/^ +/, "") }
    index($0, n " ") == 1 { rest = substr($0, length(n) + 1); sub(/^ +REG_[A-Z_]+ +/, "", rest); print rest; exit }'
}
has_key() { wine reg query "$1" >/dev/null 2>&1; }
value_is() { [ "$(reg_value "$1" "$2")" = "$3" ]; }

expect "regsvr32" wine regsvr32 /s "$dll"
for check in \
  "$class_key||NuboControl class" \
  "$class_key\\InprocServer32||$dll" \
  "$class_key\\InprocServer32|ThreadingModel|Apartment" \
  "$class_key\\ToolboxBitmap32||$dll, 106" \
  "$class_key\\MiscStatus||0" \
  "$class_key\\MiscStatus\\1||131473" \
  "$class_key\\TypeLib||$libid" \
  "$class_key\\Version||1.0" \
  "HKCR\\TypeLib\\$libid\\1.0\\0\\win64||$dll"; do
  IFS='|' read -r key name want <<<"$check"
  expect "reg query $key ${name:-(Default)} = $want" value_is "$key" "$name" "$want"
done
expect "Programmable key" has_key "$class_key\\Programmable"
expect "Control key" has_key "$class_key\\Control"
expect "interface registered" has_key "HKCR\\Interface\\$iid"

# Loading the DLL started the library with its default log file.
appdata=$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
expect "default log file %APPDATA%\\nuboctl.log" test -f "$(winepath -u "$appdata\\nuboctl.log")"

container="$build/tests/winctl/nuboctl_container.exe"
run_counted "container" wine "$container" "$dll"
run_counted "default log, creatable folder" wine "$container" --default-log "$dll" creatable
run_counted "default log, blocked folder" wine "$container" --default-log "$dll" blocked

# The product's script defines no ProgID; the test gives the class one here.
wine reg add 'HKCR\NuboCtl.Test\CLSID' /ve /d "$clsid" /f >/dev/null
run_counted "cscript JScript" wine cscript //nologo "$(winepath -w tests/winctl/control_test.js)"
run_counted "cscript VBScript" wine cscript //nologo "$(winepath -w tests/winctl/control_test.vbs)"
# Every member and the whole exchange against the reference server.
peer_exe=$(winepath -w "$build/tests/nubo_peer.exe")
for script in members_test.js members_test.vbs; do
  work="$build/winctl-work/$script"
  rm -rf "$work"
  mkdir -p "$work"
  run_counted "cscript $script" wine cscript //nologo "$(winepath -w "tests/winctl/$script")" "$peer_exe" \
    "$(winepath -w "$work")"
done
wine reg delete 'HKCR\NuboCtl.Test' /f >/dev/null

expect "regsvr32 /u" wine regsvr32 /s /u "$dll"
expect "class key removed" bash -c "! wine reg query '$class_key' >/dev/null 2>&1"
expect "CLSID key kept" has_key 'HKCR\CLSID'
expect "type library unregistered" bash -c "! wine reg query 'HKCR\\TypeLib\\$libid' >/dev/null 2>&1"

# DllInstall: "user" in any case registers under HKCU\Software\Classes; any
# other command line registers for the machine.
user_key="HKCU\\Software\\Classes\\CLSID\\$clsid"
machine_key="HKLM\\Software\\Classes\\CLSID\\$clsid"
for arg in user USER userx; do
  if [ "$arg" = userx ]; then want=$machine_key other=$user_key; else want=$user_key other=$machine_key; fi
  expect "DllInstall $arg" wine regsvr32 /s /n /i:"$arg" "$dll"
  expect "DllInstall $arg writes $want" value_is "$want\\InprocServer32" ThreadingModel Apartment
  expect "DllInstall $arg leaves $other alone" bash -c "! wine reg query '$other' >/dev/null 2>&1"
  expect "DllInstall $arg uninstall" wine regsvr32 /s /u /n /i:"$arg" "$dll"
  expect "DllInstall $arg uninstall removes $want" bash -c "! wine reg query '$want' >/dev/null 2>&1"
done

# A failed installation is undone (the container refuses the type library's
# registration for the duration of its check).
run_counted "failed installation" wine "$container" --install-failure "$dll"

echo "windows stage: $(($(date +%s) - started)) s"
echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
