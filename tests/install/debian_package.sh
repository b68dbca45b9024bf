#!/usr/bin/env bash
# The Debian package as `make package` builds it: its name, control fields, dependencies found from
# the binaries, contents (the games' places, the Debian-only files), stripped and hardened binaries,
# lintian without errors, warnings or hardening tags, the capture run from the unpacked tree with
# its own data, and dpkg installing and purging it cleanly in a root of its own. Tests.
# Usage: debian_package.sh BUILD_DIR SOURCE_DIR VERSION "PROGRAMS" HARDENED (the programs the build
# makes; HARDENED yes or no, whether the build has the hardening flags: the sanitizers' has not)
set -uo pipefail
build=$1
source=$2
version=$3
programs=$4
hardened=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
for tool in dpkg dpkg-deb dpkg-shlibdeps lintian readelf; do
  command -v "$tool" >/dev/null || {
    echo "FAIL: $tool is missing (tools/install-deps.sh installs it)"
    exit 1
  }
done

# The build's own prefix may be another than the package's (make test's is /usr/local): the
# programs' fallback data folder is then not the package's, which only a run without /proc sees
# (install_without_proc tests that on a staged install).
if ! cpack --config "$build/CPackConfig.cmake" -B "$work" -D KORVESSA_PACKAGE_ANY_PREFIX=ON \
  >"$work/cpack.log" 2>&1; then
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
Section games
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
for program in $programs; do binaries+=("/usr/games/$program"); done
for path in "${binaries[@]}" \
  /usr/share/korvessa/korvessa.00{1,2,3,4,5,6} \
  /usr/share/applications/org.example.korvessa.desktop \
  /usr/share/icons/hicolor/{64x64,128x128,256x256,512x512}/apps/korvessa.png \
  /usr/share/metainfo/org.example.korvessa.metainfo.xml \
  /usr/share/man/man6/korvessa.6.gz /usr/share/man/man1/korvessa-capture.1.gz \
  /usr/share/doc/korvessa/copyright /usr/share/doc/korvessa/changelog.Debian.gz \
  /usr/share/lintian/overrides/korvessa; do
  grep -qxF "$path" "$work/contents" || fail "the package lacks $path"
done
grep -v '^/usr/' "$work/contents" | grep -q . && fail "files outside /usr: $(grep -v '^/usr/' "$work/contents")"
grep '^/usr/bin/' "$work/contents" | grep -q . && fail "programs in /usr/bin: $(grep '^/usr/bin/' "$work/contents")"

# The unpacked binaries carry no symbol table or debugging sections.
dpkg-deb -x "$deb" "$work/root"
for program in $programs; do
  sections=$(readelf -S --wide "$work/root/usr/games/$program" | grep -Eo '\.(symtab|debug_[a-z]+)' | sort -u)
  [ -z "$sections" ] || fail "$program is not stripped: $sections"
done

# Hardened as Debian builds its packages: position-independent, relocations read-only after they
# are all bound at start-up (full RELRO), the C library's fortified calls and the stack protector.
[ "$hardened" = yes ] || echo "This build is not hardened (KORVESSA_HARDENING=OFF): its hardening is not checked"
for program in $programs; do
  [ "$hardened" = yes ] || break
  binary="$work/root/usr/games/$program"
  readelf -hW "$binary" | grep -Eq 'Type: +DYN' || fail "$program is not position-independent"
  dynamic=$(readelf -dW "$binary")
  grep -Eq '\(FLAGS\) +BIND_NOW|\(FLAGS_1\) +Flags: .*NOW' <<<"$dynamic" || fail "$program: no BIND_NOW"
  grep -Eq '\(FLAGS_1\) +Flags: .*PIE' <<<"$dynamic" || fail "$program: no PIE flag"
  readelf -lW "$binary" | grep -q GNU_RELRO || fail "$program: no RELRO segment"
  symbols=$(readelf --dyn-syms -W "$binary")
  grep -Eq ' __[a-z_]+_chk(@|$)' <<<"$symbols" || fail "$program calls no fortified function"
  grep -q ' __stack_chk_fail' <<<"$symbols" || fail "$program: no stack protector"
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
(cd "$work/empty" && "$work/root/usr/games/korvessa-capture" --keys p >console.txt 2>stderr.txt)
code=$?
[ "$code" -eq 0 ] || fail "the unpacked capture ended with $code: $(cat "$work/empty/stderr.txt")"
(cd "$work" && "$build/korvessa-capture" --dir "$source/data" --keys p >reference.txt)
cmp -s "$work/empty/console.txt" "$work/reference.txt" ||
  fail "the unpacked capture's console output differs from the build's"

# Lintian: no error, no warning, none of the hardening tags (information is printed for the log).
lintian --info "$deb" >"$work/lintian.txt" 2>&1
cat "$work/lintian.txt"
grep -q '^E: ' "$work/lintian.txt" && fail "lintian reports errors"
# Without the hardening flags lintian warns of them (hardening-no-bindnow): only where it has them.
if [ "$hardened" = yes ]; then
  grep -q '^W: ' "$work/lintian.txt" && fail "lintian reports warnings"
  grep -q 'hardening-' "$work/lintian.txt" && fail "lintian reports hardening tags"
fi

# dpkg installs it into a root of its own (with an empty package database, so its dependencies
# are not there to check), lists every file it put, and purging it leaves nothing but the database.
dpkg_root="$work/dpkg-root"
mkdir -p "$dpkg_root/var/lib/dpkg/info" "$dpkg_root/var/lib/dpkg/updates"
: >"$dpkg_root/var/lib/dpkg/status"
in_root() { dpkg --root="$dpkg_root" --force-not-root --log=/dev/null "$@"; }
if in_root --force-depends -i "$deb" >"$work/dpkg.log" 2>&1; then
  in_root -L korvessa | sort >"$work/listed"
  sed 's|/$||' "$work/contents" | sort >"$work/packed"
  cmp -s "$work/listed" "$work/packed" || fail "dpkg -L is not the package's contents: $(diff "$work/listed" "$work/packed")"
  while read -r path; do
    [ -e "$dpkg_root$path" ] || fail "dpkg -L lists $path, which was not installed"
  done <"$work/listed"
  in_root --purge korvessa >>"$work/dpkg.log" 2>&1 || fail "dpkg --purge: $(cat "$work/dpkg.log")"
  left=$(cd "$dpkg_root" && find . -mindepth 1 ! -path './var' ! -path './var/lib' ! -path './var/lib/dpkg' \
    ! -path './var/lib/dpkg/*')
  [ -z "$left" ] || fail "left after purge: $left"
  in_root -s korvessa 2>/dev/null | grep -q '^Status: install ok installed' && fail "still installed after purge"
else
  fail "dpkg -i: $(cat "$work/dpkg.log")"
fi

[ "$failures" -eq 0 ] || exit 1
echo "Debian package: all checks passed ($(basename "$deb"), $(stat -c %s "$deb") bytes)"
