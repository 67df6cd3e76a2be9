#!/usr/bin/env bash
# Installs what Keelmend needs to build and test on Debian 12 (run as root).
#   scripts/install-deps.sh            build dependencies and test readers
#   scripts/install-deps.sh --office   also headless LibreOffice for the
#                                      integration tests that open repaired files
#   scripts/install-deps.sh --package  also what builds the Debian package and
#                                      checks it (scripts/package.sh)
set -euo pipefail

want_office=0
want_package=0
for arg in "$@"; do
  case "$arg" in
    --office) want_office=1 ;;
    --package) want_package=1 ;;
    *) echo "install-deps.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done

packages=(
  cmake ninja-build g++ pkg-config
  zlib1g-dev libexpat1-dev libisal-dev
  qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev libx11-dev
  libgtest-dev libgmock-dev
  unzip zip libarchive-tools python3 file
  xvfb xauth fonts-liberation
  dbus-x11 at-spi2-core python3-pyatspi
)
if [ "$want_office" = 1 ]; then
  # libreoffice-writer: forms are text documents; a judge makes one.
  # libreoffice-report-builder: the forms judge runs reports made with it (on Java).
  # firebird3.0-utils: gbak, an independent reader of the Firebird backups the repair closes.
  # clang-format: the test command checks the sources' format first.
  packages+=(libreoffice-base libreoffice-sdbc-hsqldb libreoffice-sdbc-firebird python3-uno default-jre-headless
             libreoffice-writer libreoffice-report-builder firebird3.0-utils firebird3.0-server-core
             clang-format)
fi
if [ "$want_package" = 1 ]; then
  packages+=(dpkg-dev lintian desktop-file-utils appstream xdg-utils man-db)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps.sh: missing packages (${missing[*]}); run as root" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
