#!/usr/bin/env bash
# The install into a staging folder (DESTDIR): every file where desktops, man and the programs look
# for it, and the installed capture run from other folders with the installed data. Tests.
# Usage: staged_install.sh BUILD_DIR SOURCE_DIR "PROGRAMS" PROGRAM_DIR (the programs the build
# makes, and their folder under the prefix)
set -uo pipefail
build=$1
source=$2
programs=$3
program_dir=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if ! DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAIL: cmake --install"
  exit 1
fi
usr="$work/stage/usr"

# Each file the install must hold, with the test it must pass.
while read -r kind path; do
  file="$usr/$path"
  case $kind in
    program)
      if [ ! -x "$file" ] || [ ! -f "$file" ]; then fail "$path: not an executable file"; fi ;;
    data) cmp -s "$file" "$source/data/$(basename "$path")" || fail "$path: not the data file" ;;
    png) [ "$(head -c 8 "$file" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
      fail "$path: not a PNG" ;;
    gzip) gzip -t "$file" 2>/dev/null || fail "$path: not gzip'd" ;;
    text) [ -s "$file" ] || fail "$path: missing or empty" ;;
  esac
done < <(
  for program in $programs; do echo "program $program_dir/$program"; done
  cat <<'EOF'
data    share/korvessa/korvessa.001
data    share/korvessa/korvessa.002
data    share/korvessa/korvessa.003
data    share/korvessa/korvessa.004
data    share/korvessa/korvessa.005
data    share/korvessa/korvessa.006
text    share/applications/org.example.korvessa.desktop
png     share/icons/hicolor/64x64/apps/korvessa.png
png     share/icons/hicolor/128x128/apps/korvessa.png
png     share/icons/hicolor/256x256/apps/korvessa.png
png     share/icons/hicolor/512x512/apps/korvessa.png
text    share/metainfo/org.example.korvessa.metainfo.xml
gzip    share/man/man6/korvessa.6.gz
gzip    share/man/man1/korvessa-capture.1.gz
text    share/doc/korvessa/copyright
EOF
)
# The Debian-only files are the package's alone.
for path in share/doc/korvessa/changelog.Debian.gz share/lintian; do
  [ -e "$usr/$path" ] && fail "$path is installed outside the package"
done

# The desktop entry, the metadata and the manual pages are valid to the tools that read them, and
# the entry's icon and program are the installed ones.
desktop="$usr/share/applications/org.example.korvessa.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Icon=korvessa' "$desktop" || fail "the desktop entry's icon is not korvessa"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
if [[ " $programs " == *" korvessa "* ]]; then
  [ -x "$usr/$program_dir/$exec_name" ] || fail "the desktop entry starts '$exec_name', which is not installed"
fi
appstreamcli validate --no-net --explain "$usr/share/metainfo/org.example.korvessa.metainfo.xml" ||
  fail "appstreamcli validate"
for page in man6/korvessa.6.gz man1/korvessa-capture.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$usr/share/man/$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page: $warnings"
done

# The whole intro as the build's capture plays it from the data folder, for comparison.
reference="$work/reference"
mkdir "$reference"
(cd "$reference" && "$build/korvessa-capture" --dir "$source/data" --keys p --text-dump screen.txt \
  >console.txt)
grep -q . "$reference/console.txt" || fail "the reference run printed nothing"

# Runs the installed capture ($1) in a new folder ($2) holding the data files listed after it; the
# intro must end with code $3 and, when it is 0, print and show what the reference run did, with
# its text dump in the folder it was started in.
run_case() {
  local program=$1 folder=$2 expected=$3
  shift 3
  mkdir -p "$folder"
  for name in "$@"; do cp "$source/data/$name" "$folder/"; done
  (cd "$folder" && "$program" --keys p --text-dump screen.txt >console.txt 2>stderr.txt)
  local code=$?
  [ "$code" -eq "$expected" ] || fail "$folder: exit code $code, not $expected: $(cat "$folder/stderr.txt")"
  [ -f "$folder/screen.txt" ] || fail "$folder: the text dump is not in the folder started in"
  if [ "$expected" -eq 0 ]; then
    cmp -s "$folder/console.txt" "$reference/console.txt" || fail "$folder: console output differs"
    cmp -s "$folder/screen.txt" "$reference/screen.txt" || fail "$folder: last screen differs"
  fi
}

# No data file here: the installed ones.
run_case "$usr/$program_dir/korvessa-capture" "$work/empty" 0
# Only the module here: this folder is used as it is, so the first picture is missing.
run_case "$usr/$program_dir/korvessa-capture" "$work/module-only" 1 korvessa.001
# The tree moved elsewhere finds its own data beside the program.
mkdir "$work/moved"
mv "$work/stage/usr" "$work/moved/prefix"
run_case "$work/moved/prefix/$program_dir/korvessa-capture" "$work/empty-after-move" 0

[ "$failures" -eq 0 ] || exit 1
echo "staged install: all checks passed"
