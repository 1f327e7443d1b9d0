#!/usr/bin/env bash
# Builds one of the libFuzzer targets with clang (libraries instrumented for
# coverage, AddressSanitizer and UndefinedBehaviorSanitizer) and runs it.
#   tools/fuzz/run-fuzz.sh archive|opus|clone|wav|capture|ir|png|jpeg|gif|xml|svg [seconds]   default 20 s
#   tools/fuzz/run-fuzz.sh all build      builds every target, runs none
#     archive  the .sa archive reader          (fuzz_archive)
#     opus     the Ogg Opus impulse-response reader (fuzz_opus_reader)
#     clone    the clone file reader            (fuzz_clone_reader)
#     wav      the WAV file oscillator's reader (fuzz_wav_reader)
#     capture  the capture-file reader          (fuzz_capture_reader)
#     ir       the impulse-response loader, WAV and AIFF (fuzz_ir_loader)
#     png, jpeg, gif   the picture loader, one format each (fuzz_png ...;
#              seeds from tools/fuzz/make-picture-seeds.py)
#     xml      the bounded XML reader: entries, host states, settings files (fuzz_xml_reader)
#     svg      SVG drawings as panels draw them (fuzz_svg)
# The xml and svg targets are seeded from the bundled files as well: every
# .xml and .svg below data/ (and, for svg, the drawings of the built
# interface archives when build/release holds them) is copied to
# build/fuzz/seeds-<target> before the run.
# Needs the Debian packages clang and libclang-rt-14-dev. All share the build
# folder build/fuzz. New inputs found go to build/fuzz/corpus-<target>; a
# crash leaves its input in build/fuzz and makes the script fail.
# QV_FUZZ_UNIT_TIMEOUT (default 10 s) is how long one input may take before
# it is reported as a hang: libFuzzer measures it in wall time.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
target="${1:-}"
seconds="${2:-20}"
build="$root/build/fuzz"
jobs="${QV_JOBS:-4}"
extra=()
unit_timeout="${QV_FUZZ_UNIT_TIMEOUT:-10}"
binaries=()

case "$target" in
  all) binaries=(fuzz_archive fuzz_opus_reader fuzz_clone_reader fuzz_wav_reader fuzz_capture_reader fuzz_ir_loader
                 fuzz_png fuzz_jpeg fuzz_gif fuzz_xml_reader fuzz_svg) ;;
  archive) binary=fuzz_archive ;;
  clone)
    binary=fuzz_clone_reader
    # The clone model reports each FIR it designs on standard output.
    extra=(-close_fd_mask=1)
    ;;
  wav) binary=fuzz_wav_reader ;;
  capture) binary=fuzz_capture_reader ;;
  ir) binary=fuzz_ir_loader ;;
  png|jpeg|gif) binary=fuzz_$target ;;
  xml) binary=fuzz_xml_reader ;;
  svg) binary=fuzz_svg ;;
  opus)
    binary=fuzz_opus_reader
    # libopusfile 0.12 leaks 44 bytes inside op_open_memory itself.
    export LSAN_OPTIONS="suppressions=$root/tools/fuzz/opus-lsan.supp:print_suppressions=0"
    ;;
  *)
    echo "usage: tools/fuzz/run-fuzz.sh archive|opus|clone|wav|capture|ir|png|jpeg|gif|xml|svg [seconds] | all build" >&2
    exit 2
    ;;
esac
[ "${#binaries[@]}" -eq 0 ] && binaries=("$binary")
if [ "$target" = all ] && [ "$seconds" != build ]; then
  echo "usage: tools/fuzz/run-fuzz.sh all build" >&2
  exit 2
fi

cc="$(command -v clang || command -v clang-14 || true)"
cxx="$(command -v clang++ || command -v clang++-14 || true)"
if [ -z "$cc" ] || [ -z "$cxx" ]; then
  echo "run-fuzz: clang is not installed (Debian: clang libclang-rt-14-dev)" >&2
  exit 2
fi

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target "${binaries[@]}" --parallel "$jobs"
[ "$target" = all ] && exit 0

corpus="$build/corpus-$target"
mkdir -p "$corpus"
seeds=()
if [ "$target" = xml ] || [ "$target" = svg ]; then
  seeded="$build/seeds-$target"
  rm -rf "$seeded"
  mkdir -p "$seeded"
  pattern='*.xml'
  [ "$target" = svg ] && pattern='*.svg'
  n=0
  while IFS= read -r -d '' f; do
    n=$((n + 1))
    cp "$f" "$seeded/$n-$(basename "$f")"
  done < <(find "$root/data" -name "$pattern" -size -64k -print0)
  if [ "$target" = svg ] && [ -x "$root/build/release/tools/qv-sa/qv-sa" ]; then
    for archive in "$root"/build/release/shared/gui/*.sa; do
      [ -e "$archive" ] || continue
      "$root/build/release/tools/qv-sa/qv-sa" list "$archive" | tail -n +2 | sed -E 's/^ *[0-9]+ +[0-9]+ +//' | grep -i '\.svg$' |
        while IFS= read -r entry; do
          n=$((n + 1))
          "$root/build/release/tools/qv-sa/qv-sa" cat "$archive" "$entry" > "$seeded/gui-$n.svg" || true
        done
    done
  fi
  seeds=("$seeded")
fi
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$build"
"$build/tools/fuzz/$binary" \
  -max_total_time="$seconds" -max_len=65536 -timeout="$unit_timeout" -rss_limit_mb=2048 -print_final_stats=1 "${extra[@]}" \
  "$corpus" "$root/tools/fuzz/corpus/$target" "${seeds[@]}"
