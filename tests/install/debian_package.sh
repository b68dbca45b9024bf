#!/usr/bin/env bash
# The Debian package as `make package` builds it: its name, control fields, dependencies found from
# the binaries, contents, stripped binaries, lintian without errors, and the capture run from the
# unpacked tree with its own data. Tests.
# Usage: debian_package.sh BUILD_DIR SOURCE_DIR VERSION "PROGRAMS" (the programs the build makes)
set -uo pipefail
build=$1
source=$2
version=$3
programs=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
for tool in dpkg-deb dpkg-shlibdeps lintian readelf; do
  command -v "$tool" >/dev/null || {
    echo "FAIL: $tool is missing (tools/install-deps.sh installs it)"
    exit 1
  }
done

if ! cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
arch=$(dpkg --print-architecture)
deb="$work/korvessa_${version}-1_${arch}.deb"
[ -f "$deb" ] || {
  ls "$work"
  echo "FAIL: no $(basename "$deb")"
  exit 1
}

# Control fields: each line is a field and the extended regular expression its value must match.
while read -r field pattern; do
  value=$(dpkg-deb -f "$deb" "$field")
  [[ $value =~ ^$pattern$ ]] || fail "$field is '$value', not /$pattern/"
done <<EOF
Package korvessa
Version ${version//./\\.}-1
Architecture $arch
Maintainer Korvessa developers <korvessa@example.org>
Section video
Priority optional
Installed-Size [0-9]+
EOF

# The dependencies are those of the libraries the binaries link, each with a version.
depends=$(dpkg-deb -f "$deb" Depends)
libraries="libc6 libstdc\\+\\+6 libopenmpt0 libpng16-16 libavcodec[0-9]+ libavformat[0-9]+
  libavutil[0-9]+ libswscale[0-9]+ libswresample[0-9]+"
[[ " $programs " == *" korvessa "* ]] && libraries+=" libsdl2-2.0-0"
for library in $libraries; do
  [[ $depends =~ (^|, )$library\ \(\>=\ [^\)]+\)(,|$) ]] || fail "Depends lacks $library: $depends"
done

# The description: a synopsis, then a long text of lines of at most 80 characters.
description=$(dpkg-deb -f "$deb" Description)
synopsis=$(head -n 1 <<<"$description")
if [ -z "$synopsis" ] || [ ${#synopsis} -gt 80 ]; then fail "synopsis '$synopsis'"; fi
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "no long description: $description"
! awk 'length > 80' <<<"$description" | grep -q . || fail "a description line is over 80 characters"

# Contents: every path the package must hold, and nothing outside /usr.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
binaries=()
for program in $programs; do binaries+=("/usr/bin/$program"); done
for path in "${binaries[@]}" \
  /usr/share/korvessa/korvessa.00{1,2,3,4,5,6} \
  /usr/share/applications/org.example.korvessa.desktop \
  /usr/share/icons/hicolor/64x64/apps/korvessa.png /usr/share/icons/hicolor/128x128/apps/korvessa.png \
  /usr/share/metainfo/org.example.korvessa.metainfo.xml \
  /usr/share/man/man6/korvessa.6.gz /usr/share/man/man1/korvessa-capture.1.gz \
  /usr/share/doc/korvessa/copyright /usr/share/doc/korvessa/changelog.Debian.gz; do
  grep -qxF "$path" "$work/contents" || fail "the package lacks $path"
done
grep -v '^/usr/' "$work/contents" | grep -q . && fail "files outside /usr: $(grep -v '^/usr/' "$work/contents")"

# The unpacked binaries carry no symbol table or debugging sections.
dpkg-deb -x "$deb" "$work/root"
for program in $programs; do
  sections=$(readelf -S --wide "$work/root/usr/bin/$program" | grep -Eo '\.(symtab|debug_[a-z]+)' | sort -u)
  [ -z "$sections" ] || fail "$program is not stripped: $sections"
done

# The copyright file is the LICENSE in Debian's machine-readable form.
copyright="$work/root/usr/share/doc/korvessa/copyright"
head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright: not in the machine-readable format"
grep -q '^Copyright: [0-9]* Korvessa developers$' "$copyright" || fail "copyright: no Copyright field"
sed -n 's/^ //p' "$copyright" | sed 's/^\.$//' >"$work/license-text"
sed -n '/^Permission/,$p' "$source/LICENSE" | cmp -s - "$work/license-text" ||
  fail "copyright: the licence text is not LICENSE's"

# The unpacked tree runs from a folder without data files, with its own.
mkdir "$work/empty"
(cd "$work/empty" && "$work/root/usr/bin/korvessa-capture" --keys p >console.txt 2>stderr.txt)
code=$?
[ "$code" -eq 0 ] || fail "the unpacked capture ended with $code: $(cat "$work/empty/stderr.txt")"
(cd "$work" && "$build/korvessa-capture" --dir "$source/data" --keys p >reference.txt)
cmp -s "$work/empty/console.txt" "$work/reference.txt" ||
  fail "the unpacked capture's console output differs from the build's"

# Lintian: no error (warnings and information are printed for the log).
lintian --info "$deb" >"$work/lintian.txt" 2>&1
cat "$work/lintian.txt"
grep -q '^E: ' "$work/lintian.txt" && fail "lintian reports errors"

[ "$failures" -eq 0 ] || exit 1
echo "Debian package: all checks passed ($(basename "$deb"), $(stat -c %s "$deb") bytes)"
