#!/usr/bin/env bash
# Builds static OpenSSL for x86_64-w64-mingw32 from Debian's own source package
# (the same version as the installed libssl-dev) and caches headers and
# libraries outside the work tree. Prints the install prefix on stdout.
#
# The deb-src entries live in a private apt state under a temporary folder, so
# the system's apt sources and lists stay as they are.
set -euo pipefail

cache_root=${NUBO_CACHE:-/var/cache/nubo}
version=$(dpkg-query -W -f='${Version}' libssl-dev 2>/dev/null || true)
[ -n "$version" ] || { echo "libssl-dev is not installed" >&2; exit 1; }
# Prefer a build of the installed version; any cached build will do otherwise.
for prefix in "$cache_root/openssl-mingw64-$version" \
              $(ls -d "$cache_root"/openssl-mingw64-* 2>/dev/null | sort -rV); do
  if [ -f "$prefix/lib/libcrypto.a" ]; then
    echo "$prefix"
    exit 0
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/apt/lists/partial" "$work/apt/sources.list.d" "$work/src"

# Same entries as the existing Debian binary sources, as deb-src.
{
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '$1 == "deb" { $1 = "deb-src"; print }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && uris != "" && enabled != "no") {
          n = split(uris, u, " "); m = split(suites, s, " ")
          opt = signed != "" ? "[signed-by=" signed "] " : ""
          for (i = 1; i <= n; i++) for (j = 1; j <= m; j++)
            print "deb-src " opt u[i] " " s[j] " " comps
        }
        types = uris = suites = comps = signed = enabled = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      {
        key = tolower($1); sub(/:$/, "", key); $1 = ""; sub(/^ +/, "")
        if (key == "types") types = $0
        else if (key == "uris") uris = $0
        else if (key == "suites") suites = $0
        else if (key == "components") comps = $0
        else if (key == "signed-by") signed = $0
        else if (key == "enabled") enabled = tolower($0)
      }
      END { flush() }' "$f"
  done
} | grep -E 'debian(-security)?/?[ ]' >"$work/apt/sources.list.d/deb-src.list" || true
[ -s "$work/apt/sources.list.d/deb-src.list" ] || { echo "no Debian apt source found" >&2; exit 1; }

apt_opts=(-o "Dir::Etc::SourceList=/dev/null"
          -o "Dir::Etc::SourceParts=$work/apt/sources.list.d"
          -o "Dir::State::Lists=$work/apt/lists"
          -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
          -o "APT::Sandbox::User=root")
echo "fetching the openssl source package (libssl-dev here: $version)" >&2
apt-get "${apt_opts[@]}" update -qq >&2
# The security archive may not serve sources: fall back to the release's.
(cd "$work/src" && { apt-get "${apt_opts[@]}" source --download-only -qq "openssl=$version" >&2 ||
                     apt-get "${apt_opts[@]}" source --download-only -qq openssl/bookworm >&2; })

dsc=$(ls "$work"/src/openssl_*.dsc)
version=$(basename "$dsc" .dsc); version=${version#openssl_}
prefix="$cache_root/openssl-mingw64-$version"
if command -v dpkg-source >/dev/null; then
  (cd "$work/src" && dpkg-source --no-check -x "$dsc" tree >&2)
else
  # Fall back to the upstream tarball and the Debian patch series.
  mkdir "$work/src/tree"
  tar -xf "$work"/src/openssl_*.orig.tar.* -C "$work/src/tree" --strip-components=1
  tar -xf "$work"/src/openssl_*.debian.tar.* -C "$work/src/tree"
  (cd "$work/src/tree" && while read -r p; do
     [ -n "$p" ] && [ "${p#\#}" = "$p" ] && patch -s -p1 <"debian/patches/$p"
   done <debian/patches/series)
fi

echo "building openssl $version for mingw64" >&2
cd "$work/src/tree"
./Configure mingw64 no-shared no-tests --cross-compile-prefix=x86_64-w64-mingw32- \
  --prefix="$prefix.tmp" --libdir=lib >&2
make -s -j"$(nproc)" build_libs >&2
rm -rf "$prefix.tmp"
make -s install_dev >&2
rm -rf "$prefix"
mv "$prefix.tmp" "$prefix"
echo "$prefix"
