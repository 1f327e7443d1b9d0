#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Safe to run again:
# packages that are already installed are skipped, and nothing is asked.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  # tools/check-layers.py and the tests' local servers.
  python3 python3-numpy
  # The account tests' local fake service: TLS with a per-run CA, RS256 tokens.
  python3-cryptography python3-jwt openssl
  juce-modules-source
  libngspice0-dev
  # The C-program circuit's worker: the run-time compiler and the system-call filter.
  libtcc-dev libseccomp-dev
  libcrypto++-dev nlohmann-json3-dev libcereal-dev
  # Outside XML (modules, panels, presets, states, settings) is read by expat.
  libexpat1-dev
  libopus-dev libopusfile-dev libogg-dev libopusenc-dev
  # References the convolution is measured against (tests and benchmarks only).
  libfftw3-dev libzita-convolver-dev
  libeigen3-dev libcurl4-openssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libfreetype-dev libfontconfig1-dev libasound2-dev
  libpng-dev libjpeg-dev libflac-dev libvorbis-dev
  # The pictures a module, a clone or a player brings are decoded through
  # libpng, libjpeg-turbo and giflib directly.
  libjpeg62-turbo-dev libgif-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
  clang libclang-rt-14-dev lld ccache
  xvfb fonts-inter
  # The cloning wizard's typeface (made into .ctf files at build time).
  fonts-roboto-unhinted
  # The spoken announcements of the profilers' clips (tools/qv-profilegen).
  espeak-ng sox
  # The cloning program's cloud page: WebKitGTK's headers for the build, and
  # the run-time libraries it opens.
  libwebkit2gtk-4.0-dev libwebkit2gtk-4.0-37 libgtk-3-0
  # GUI tests: real windows under Xvfb, input and screenshots.
  xdotool imagemagick
  # A third-party VST3 host: the tests load the plug-in in Ardour, headless.
  ardour
  # The standalone program plays through ALSA or JACK; its tests run JACK's
  # dummy backend.
  jackd2 libjack-jackd2-dev
  # VST2 hosting (JUCE against the fst headers) and VST2 plug-ins to scan and load.
  # zam-plugins also ships the VST3 bundle /usr/lib/vst3/ZamTube.vst3, a
  # third-party tube stage that the cloning engine's capture runs take as a
  # device under test.
  fst-dev lsp-plugins-vst dragonfly-reverb-vst zam-plugins
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup-deps: all ${#packages[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
