#!/usr/bin/env bash
# Installs, as root on Debian 12, every package the build, the program and the
# tests need. Installs only what is missing, so it is cheap to run every time.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  googletest libgtest-dev libgmock-dev
  libsqlite3-dev libargon2-dev libbotan-2-dev libboost1.81-dev
  libcurl4-openssl-dev libhpdf-dev libbrotli-dev brotli
  libwebkit2gtk-4.1-dev libgtk-3-dev libsecret-1-dev libpulse-dev
  xvfb xauth dbus dbus-x11 gnome-keyring webkit2gtk-driver poppler-utils sqlite3
  # xwd: screenshots of the whole display (the service windows over the main view).
  x11-apps
  pulseaudio pulseaudio-utils espeak-ng iproute2 openssl
  # The page's symbols (the theme toggle's sun and moon) are colour emoji.
  fonts-noto-color-emoji
  # The documents' fonts, embedded in every PDF: Liberation Sans (Helvetica's
  # metrics) and DejaVu Sans for the letters and symbols it lacks. qpdf checks
  # the written files in the tests.
  fonts-liberation2 fonts-dejavu-core qpdf
  # Symbola for the symbols and emoji beyond both; FriBidi and HarfBuzz order,
  # shape and subset the review PDF's text; MuPDF's and pdfminer's readers
  # check that its text reads back.
  fonts-symbola libfribidi-dev libharfbuzz-dev libicu-dev mupdf-tools python3-pdfminer
  # The OpenType sanitizer checks that every font the documents embed is a valid font.
  opentype-sanitizer
  # strace kills a test's program at chosen system calls (the store's take-over).
  strace
  # libFuzzer, for fuzzing the link's readers.
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node.js and npm build the page; a machine may already have them from elsewhere.
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
