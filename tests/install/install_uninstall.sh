#!/usr/bin/env bash
# `make install` into a prefix whose name has a space, and `make uninstall` after it: every file
# in place, none of the Debian-only ones, and nothing left after the uninstall, neither in a new
# prefix nor in one that held other files before. Runs the Makefile's install of a built tree
# (install-built) on this build, so that the test does not configure or build anything. Tests.
# Usage: install_uninstall.sh BUILD_DIR SOURCE_DIR PROGRAM_DIR
set -uo pipefail
build=$1
source=$2
program_dir=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# The lists make install keeps go to the build's folder; they are this test's while it runs.
run_make() { make -s -C "$source" --no-print-directory INSTALL_BUILD="$build" "$@" >>"$work/make.log" 2>&1; }
listing() { (cd "$1" && find . -mindepth 1 | LC_ALL=C sort); }

# A new prefix, with a space in its name and in its parent's.
prefix="$work/my games/korvessa prefix"
mkdir -p "$work/my games"
run_make install-built PREFIX="$prefix" || fail "make install-built: $(cat "$work/make.log")"
for path in "$program_dir/korvessa-capture" share/korvessa/korvessa.001 share/man/man6/korvessa.6.gz \
  share/icons/hicolor/512x512/apps/korvessa.png share/doc/korvessa/copyright; do
  [ -f "$prefix/$path" ] || fail "make install did not put $path"
done
for path in share/lintian share/doc/korvessa/changelog.Debian.gz; do
  [ -e "$prefix/$path" ] && fail "make install put the Debian-only $path"
done
# The installed capture runs from a folder of its own with the installed data.
mkdir "$work/empty"
(cd "$work/empty" && "$prefix/$program_dir/korvessa-capture" --keys p >/dev/null 2>"$work/stderr.txt") ||
  fail "the installed capture: $(cat "$work/stderr.txt")"
run_make uninstall || fail "make uninstall: $(cat "$work/make.log")"
[ -e "$prefix" ] && fail "left after make uninstall: $(listing "$prefix")"
[ -d "$work/my games" ] || fail "make uninstall removed the folder that was there before"

# A prefix that held files of its own: they stay, and so do its folders.
prefix="$work/shared prefix"
mkdir -p "$prefix/share/applications" "$prefix/bin"
echo other >"$prefix/share/applications/other.desktop"
echo other >"$prefix/bin/other"
before=$(listing "$prefix")
run_make install-built PREFIX="$prefix" || fail "make install-built: $(cat "$work/make.log")"
run_make uninstall || fail "make uninstall: $(cat "$work/make.log")"
after=$(listing "$prefix")
[ "$after" = "$before" ] || fail "make uninstall did not leave the prefix as it was: $(diff <(echo "$before") <(echo "$after"))"

# Without a make install before it, make uninstall says so and removes nothing.
run_make uninstall && fail "make uninstall without an install succeeded"
[ "$(listing "$prefix")" = "$before" ] || fail "a failed make uninstall changed the prefix"

[ "$failures" -eq 0 ] || exit 1
echo "make install and make uninstall: all checks passed"
