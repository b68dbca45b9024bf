#!/usr/bin/env bash
# The installed capture where /proc is empty (a container, a chroot): it cannot read its own path,
# so it finds its data in the installed folder compiled in; where that holds none, it says which
# folder it ran in. Each run is in a mount namespace of its own, with an empty /proc and the
# staged install's data mounted at the compiled-in folder, so that nothing outside changes. Needs
# root (unshare); ends with 77 (skipped) where the namespace cannot be made. Tests.
# Usage: without_proc.sh BUILD_DIR SOURCE_DIR PREFIX PROGRAM_DIR INSTALLED_DATA_DIR [WHY_NOT]
# (the build's; WHY_NOT, when not empty, says why this build cannot run the test)
set -uo pipefail
build=$1
source=$2
prefix=$3
program_dir=$4
installed=$5
if [ -n "${6:-}" ]; then
  echo "SKIP: $6"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
if ! unshare -m --propagation private sh -c 'mount -t tmpfs none /proc' 2>/dev/null; then
  echo "SKIP: a mount namespace cannot be made here (unshare -m needs root)"
  exit 77
fi
case $installed in
  "$prefix"/*) ;;
  *) echo "FAIL: the installed data folder $installed is not under the prefix $prefix"; exit 1 ;;
esac

if ! DESTDIR="$work/stage" cmake --install "$build" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAIL: cmake --install"
  exit 1
fi
capture="$work/stage$prefix/$program_dir/korvessa-capture"
[ -x "$capture" ] || { echo "FAIL: no $capture"; exit 1; }

# Runs the staged capture in FOLDER ($1) without /proc; with "data" as $2, the staged data files
# stand at the compiled-in folder (on a tmpfs over its nearest existing parent, in the namespace
# only). The run's standard output and error go to FOLDER/out.txt and err.txt, and /proc/self/exe
# is checked to be unreadable there, so that the run shows what it says.
run_without_proc() {
  local folder=$1 data=$2
  mkdir -p "$folder"
  local parent=$installed
  while [ ! -d "$parent" ]; do parent=$(dirname "$parent"); done
  # The inner script's variables are its own arguments, expanded inside it.
  # shellcheck disable=SC2016
  unshare -m --propagation private bash -c '
    set -e
    installed=$1 parent=$2 data=$3 stage_data=$4 capture=$5 folder=$6
    if [ "$data" = data ]; then
      if [ "$parent" != "$installed" ]; then
        mount -t tmpfs none "$parent"
        mkdir -p "$installed"
      fi
      mount --bind "$stage_data" "$installed"
    elif [ -d "$installed" ]; then
      mount -t tmpfs none "$installed"  # an installed package here must not be found
    fi
    mount -t tmpfs none /proc
    if readlink /proc/self/exe >/dev/null 2>&1; then echo "/proc/self/exe is readable" >&2; exit 99; fi
    cd "$folder"
    exec "$capture" --keys p >out.txt 2>err.txt
  ' bash "$installed" "$parent" "$data" "$work/stage$installed" "$capture" "$folder"
}

(cd "$work" && "$build/korvessa-capture" --dir "$source/data" --keys p >reference.txt)

# The data at the compiled-in folder: the whole intro, as from the data folder.
run_without_proc "$work/with data" data
code=$?
[ "$code" -eq 0 ] || fail "with the data installed: exit $code: $(cat "$work/with data/err.txt" 2>/dev/null)"
cmp -s "$work/with data/out.txt" "$work/reference.txt" || fail "with the data installed: the console differs"

# None there: the intro meets the missing picture, and the folder it ran in is named.
run_without_proc "$work/no data here" none
code=$?
[ "$code" -eq 1 ] || fail "without data: exit $code, not 1"
expected="korvessa-capture: cannot open korvessa.002: No such file or directory
korvessa-capture: this folder ('$work/no data here') holds none of the data files (korvessa.001 to korvessa.006): run korvessa-capture in the folder that holds them, or pass --dir"
[ "$(cat "$work/no data here/err.txt")" = "$expected" ] ||
  fail "without data: standard error is '$(cat "$work/no data here/err.txt")', not '$expected'"

[ "$failures" -eq 0 ] || exit 1
echo "without /proc: all checks passed"
