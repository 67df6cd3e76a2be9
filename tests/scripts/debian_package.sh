#!/usr/bin/env bash
# The Debian package from the outside: built by scripts/package.sh, checked
# by lintian, desktop-file-validate, appstreamcli and man, installed with
# apt into this machine, used (the damaged sample repaired by the installed
# keelmend-cli, its manual page, the desktop database and xdg-mime offering
# Keelmend for .odb files) and removed again without a trace.
#   debian_package.sh SOURCE_DIR WORK_DIR
# Exits 77 (skipped) when it cannot install packages here: not root, no apt,
# or a keelmend package installed already, which it will not replace.
set -u
src=$1
work=$2
odb_type=application/vnd.oasis.opendocument.database

skip() {
  echo "SKIPPED: $*"
  exit 77
}
installed() { dpkg-query -W -f='${Status}' keelmend 2>/dev/null | grep -q "install ok installed"; }

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
command -v apt-get >/dev/null && command -v dpkg >/dev/null || skip "no apt-get: not a Debian system"
installed && skip "a keelmend package is installed already; remove it first (apt-get remove keelmend)"

# The package's build folder is kept between runs, so that a second run only
# builds what changed.
rm -rf "$work/root" "$work/out" "$work/home"
mkdir -p "$work"
we_installed=0
cleanup() {
  if [ "$we_installed" = 1 ] && installed; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y keelmend >/dev/null 2>&1
  fi
}
trap cleanup EXIT

passed=0
failed=0
check() {  # check "what" command...
  local what=$1
  shift
  if "$@" >"$work/last.out" 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
    sed 's/^/    /' "$work/last.out" | tail -30
  fi
}
finish() {
  echo "debian_package: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

# Built by the one packaging command, named after the build's version.
if ! KEELMEND_PACKAGE_DIR="$work/build" bash "$src/scripts/package.sh" >"$work/package.out" 2>"$work/package.err"; then
  echo "FAILED: scripts/package.sh"
  tail -40 "$work/package.err"
  exit 1
fi
deb=$(tail -n 1 "$work/package.out")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$work/build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
check "the package is named keelmend_${version}_${arch}.deb" \
  test "$(basename "$deb")" = "keelmend_${version}_${arch}.deb"
check "its control file carries that version" test "$(dpkg-deb -f "$deb" Version)" = "$version"
check "its dependencies come from the binaries (Qt, zlib, libc)" \
  bash -c "dpkg-deb -f '$deb' Depends | grep -q libqt6widgets6 && dpkg-deb -f '$deb' Depends | grep -q zlib1g && dpkg-deb -f '$deb' Depends | grep -q libc6"

# What it holds, looked at before installing.
root=$work/root
dpkg-deb -x "$deb" "$root"
for path in usr/bin/keelmend usr/bin/keelmend-cli \
  usr/share/applications/keelmend.desktop \
  usr/share/icons/hicolor/scalable/apps/keelmend.svg \
  usr/share/icons/hicolor/48x48/apps/keelmend.png \
  usr/share/icons/hicolor/256x256/apps/keelmend.png \
  usr/share/doc/keelmend/user-guide.html usr/share/doc/keelmend/copyright \
  usr/share/doc/keelmend/changelog.gz \
  usr/share/man/man1/keelmend.1.gz usr/share/man/man1/keelmend-cli.1.gz \
  usr/share/metainfo/example.vantrelworks.keelmend.metainfo.xml; do
  check "the package holds /$path" test -s "$root/$path"
done
check "the icons are of their folder's size" bash -c \
  "file '$root/usr/share/icons/hicolor/48x48/apps/keelmend.png' | grep -q '48 x 48' &&
   file '$root/usr/share/icons/hicolor/256x256/apps/keelmend.png' | grep -q '256 x 256'"
check "the desktop entry offers the program for $odb_type" \
  grep -q "^MimeType=.*$odb_type;" "$root/usr/share/applications/keelmend.desktop"
# (Qt keeps the folder names as UTF-16 text, which strings -el reads.)
strings -el "$root/usr/bin/keelmend" >"$work/keelmend.strings"
check "the window program looks for its guide in /usr/share/doc/keelmend, not in the build's sources" \
  bash -c "grep -qx /usr/share/doc/keelmend '$work/keelmend.strings' && ! grep -qF '$src/docs' '$work/keelmend.strings'"
check "the metainfo names the build's version" \
  grep -q "release version=\"$version\"" "$root/usr/share/metainfo/example.vantrelworks.keelmend.metainfo.xml"

lintian_out=$work/lintian.out
lintian --fail-on error --display-level ">=warning" "$deb" >"$lintian_out" 2>&1
lintian_status=$?
check "lintian reports no error" test "$lintian_status" -eq 0
grep -v "root privileges" "$lintian_out" | sed 's/^/    lintian: /'
check "desktop-file-validate accepts the desktop entry" \
  desktop-file-validate "$root/usr/share/applications/keelmend.desktop"
check "appstreamcli accepts the metainfo" \
  appstreamcli validate --no-net "$root/usr/share/metainfo/example.vantrelworks.keelmend.metainfo.xml"
for page in keelmend keelmend-cli; do
  check "man renders $page(1) without a warning" bash -c \
    "out=\$(MANWIDTH=80 man --warnings -l '$root/usr/share/man/man1/$page.1.gz' 2>&1 >/dev/null); [ -z \"\$out\" ] || { echo \"\$out\"; false; }"
done

# Installed with apt, as a user would.
check "apt-get installs the package" env DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb"
installed && we_installed=1
if [ "$we_installed" != 1 ]; then
  finish
fi
files=$(dpkg -L keelmend)

check "the installed keelmend-cli reports the build's version" \
  bash -c "/usr/bin/keelmend-cli --version | grep -qF ' $version'"
sample=$src/examples/damaged_sample.odb
before=$(sha256sum <"$sample")
check "the installed keelmend-cli repairs the damaged sample" \
  /usr/bin/keelmend-cli repair "$sample" --out "$work/out" --no-media
check "the repaired sample passes unzip -t" unzip -tq "$work/out/VANTRELREP_damaged_sample.odb"
check "the damaged sample is left as it was" test "$(sha256sum <"$sample")" = "$before"
check "man finds keelmend-cli(1) with its exit status and examples" bash -c \
  "MANWIDTH=80 man -P cat keelmend-cli 2>/dev/null | grep -q 'EXIT STATUS' &&
   MANWIDTH=80 man -P cat keelmend-cli 2>/dev/null | grep -q 'EXAMPLES'"
check "man finds keelmend(1)" bash -c "MANWIDTH=80 man -P cat keelmend 2>/dev/null | grep -q 'keelmend-cli'"
check "the desktop database offers keelmend.desktop for $odb_type" bash -c \
  "grep '^$odb_type=' /usr/share/applications/mimeinfo.cache | grep -q 'keelmend.desktop'"

# Chosen as the default for .odb files by a user (a fresh home of its own,
# so that the machine's own choices are left alone).
home=$work/home
mkdir -p "$home"
as_user() { env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CURRENT_DESKTOP= "$@"; }
check "xdg-mime registers keelmend.desktop as the default for $odb_type" \
  as_user xdg-mime default keelmend.desktop "$odb_type"
check "xdg-mime query default answers keelmend.desktop" \
  test "$(as_user xdg-mime query default "$odb_type" 2>&1)" = "keelmend.desktop"

# Removed cleanly: every file of the package gone, the desktop database too.
check "apt-get removes the package" env DEBIAN_FRONTEND=noninteractive apt-get remove -y keelmend
check "/usr/bin/keelmend-cli and /usr/bin/keelmend are gone" \
  bash -c "[ ! -e /usr/bin/keelmend-cli ] && [ ! -e /usr/bin/keelmend ]"
: >"$work/left"
while IFS= read -r path; do
  if [ -f "$path" ] || [ -L "$path" ]; then echo "$path" >>"$work/left"; fi
done <<<"$files"
check "no file of the package is left" bash -c "[ ! -s '$work/left' ] || { cat '$work/left'; false; }"
check "the desktop database no longer offers keelmend.desktop" bash -c \
  "! grep -q 'keelmend.desktop' /usr/share/applications/mimeinfo.cache"

finish
