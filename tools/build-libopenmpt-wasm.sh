#!/usr/bin/env bash
# Builds libopenmpt for WebAssembly from Debian's source package of the version the native build
# links, as a static library with its pkg-config file under PREFIX (default build-web/libopenmpt).
# Does nothing when PREFIX already holds it. Needs emscripten and dpkg-dev (tools/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=$(realpath -m "${1:-build-web/libopenmpt}")
if [ -f "$prefix/lib/libopenmpt.a" ] && [ -f "$prefix/lib/pkgconfig/libopenmpt.pc" ]; then
  exit 0
fi

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
# Emscripten's tools run on node; a node that is not Debian's does not see Debian's modules.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

# The same upstream version as the native library, so that both mix alike.
version=$(dpkg-query -W -f='${Version}' libopenmpt-dev)

# A fresh machine lists no source packages: add deb-src entries for the archives apt already uses.
if ! apt-get source --print-uris -qq "libopenmpt=$version" >/dev/null 2>&1; then
  for f in /etc/apt/sources.list.d/*.sources; do
    if [ ! -e "$f" ] || [ "$(basename "$f")" = korvessa-deb-src.sources ]; then continue; fi
    sed -n 's/^Types:.*/Types: deb-src/p; /^\(URIs\|Suites\|Components\|Signed-By\):/p; /^$/p' "$f"
    echo
  done | $sudo tee /etc/apt/sources.list.d/korvessa-deb-src.sources >/dev/null
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb\(\s\)/deb-src\1/p' /etc/apt/sources.list |
      $sudo tee /etc/apt/sources.list.d/korvessa-deb-src.list >/dev/null
  fi
  $sudo apt-get update -q
fi

work="$prefix-src"
rm -rf "$work"
mkdir -p "$work"
(cd "$work" && apt-get source -q --download-only "libopenmpt=$version" >/dev/null &&
  dpkg-source -x --no-check libopenmpt_*.dsc source >/dev/null)

cd "$work/source"
# Exceptions on: libopenmpt reports a file it cannot load by throwing inside itself, which a build
# without them turns into an abort of the whole page.
CFLAGS="-O2" CXXFLAGS="-O2 -fexceptions" LDFLAGS="-fexceptions" emconfigure ./configure --host=wasm32 --prefix="$prefix" \
  --disable-shared --enable-static --disable-openmpt123 --disable-examples --disable-tests \
  --disable-doxygen-doc --without-mpg123 --without-ogg --without-vorbis --without-vorbisfile \
  --without-zlib --without-portaudio --without-portaudiocpp --without-pulseaudio --without-sndfile \
  --without-flac >"$work/configure.log" 2>&1 || { tail -30 "$work/configure.log"; exit 1; }
emmake make -j "$(nproc)" >"$work/make.log" 2>&1 || { tail -30 "$work/make.log"; exit 1; }
emmake make install >>"$work/make.log" 2>&1 || { tail -30 "$work/make.log"; exit 1; }
cd - >/dev/null
rm -rf "$work"
echo "libopenmpt $version for WebAssembly in $prefix"
