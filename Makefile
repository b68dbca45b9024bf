# The two commands of the README: `make run` and `make test`. Both install what they need first.
BUILD      ?= build
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Warnings as errors: on in CI (.ci/run), off by default so that a newer compiler's new warning
# does not stop a user's build.
WERROR     ?= OFF
CMAKE_ARGS += -DKORVESSA_WERROR=$(WERROR)

.PHONY: all deps configure build run test install install-built uninstall package test-sanitize test-tsan bench fuzz clean web web-serve test-web web-figures

all: build

deps:
	@tools/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only the program shows: the configuration and the build go to a log, printed only when they fail.
# Installing packages stays in sight, as it may ask for a password.
RUN_LOG = $(BUILD)/make-run.log
run: deps
	@mkdir -p $(BUILD)
	@{ cmake -S . -B $(BUILD) $(CMAKE_ARGS) && cmake --build $(BUILD) -j $(JOBS); } >$(RUN_LOG) 2>&1 || \
	  { cat $(RUN_LOG); echo "make run: the build failed (its log: $(RUN_LOG))"; exit 1; }
	@cd data && ../$(BUILD)/korvessa

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The programs (in PREFIX/BINDIR), the data files, the desktop entry, the icons, the man pages,
# under PREFIX (and DESTDIR), from a build of their own configured for PREFIX, since the programs
# keep the installed data folder for when they cannot read their own path (no /proc). Hardened as
# every build but the sanitizers' (cmake/hardening.cmake). `make uninstall` removes what the last
# `make install` put, from the lists it kept: the files and the folders it made.
PREFIX        ?= /usr/local
BINDIR        ?= bin
INSTALL_BUILD ?= build-install
install: deps
	@cmake -S . -B "$(INSTALL_BUILD)" $(CMAKE_ARGS) -DKORVESSA_TESTS=OFF -DKORVESSA_TOOLS=OFF \
	  -DCMAKE_INSTALL_PREFIX="$(PREFIX)" -DKORVESSA_PROGRAM_DIR="$(BINDIR)" >/dev/null
	@cmake --build "$(INSTALL_BUILD)" -j $(JOBS)
	@$(MAKE) --no-print-directory install-built

# The install of a built tree (INSTALL_BUILD) alone; the install's tests use it on theirs.
install-built:
	cmake --install "$(INSTALL_BUILD)" --prefix "$(PREFIX)"
	@cp "$(INSTALL_BUILD)/install_manifest.txt" "$(INSTALL_BUILD)/make-install-files.txt"
	@cp "$(INSTALL_BUILD)/install_folders.txt" "$(INSTALL_BUILD)/make-install-folders.txt"

uninstall:
	@cmake -DMANIFEST="$(INSTALL_BUILD)/make-install-files.txt" \
	  -DFOLDERS="$(INSTALL_BUILD)/make-install-folders.txt" -P cmake/uninstall.cmake

# The Debian package, $(PACKAGE_BUILD)/korvessa_VERSION-1_ARCH.deb, from a build of its own for
# /usr (the programs in /usr/games), its dependencies found from the binaries.
PACKAGE_BUILD ?= build-package
package: deps
	@cmake -S . -B "$(PACKAGE_BUILD)" $(CMAKE_ARGS) -DKORVESSA_TESTS=OFF -DKORVESSA_TOOLS=OFF \
	  -DCMAKE_INSTALL_PREFIX=/usr -DKORVESSA_PROGRAM_DIR=games >/dev/null
	@cmake --build "$(PACKAGE_BUILD)" -j $(JOBS)
	cd "$(PACKAGE_BUILD)" && cpack -G DEB

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer, leak checking on.
SANITIZE_FLAGS = -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
test-sanitize: deps
	@cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
	  -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE_FLAGS)" \
	  -DKORVESSA_HARDENING=OFF -DKORVESSA_WERROR=$(WERROR) >/dev/null
	@cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp ctest --output-on-failure -j $(JOBS)

# The window host's tests and the other threaded units (the worker pool, the capture's encoders
# and PNG writer, the music kit's playback) under ThreadSanitizer: the entries labelled "threads".
# The tests' pace assertions are left out in this build (KORVESSA_TSAN), as it runs many times
# slower; the rest of each test runs. tests/tsan.supp holds only reports from inside uninstrumented
# system libraries.
TSAN_FLAGS = -fsanitize=thread -fno-omit-frame-pointer
test-tsan: deps
	@cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
	  -DCMAKE_CXX_FLAGS="$(TSAN_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(TSAN_FLAGS)" \
	  -DKORVESSA_HARDENING=OFF -DKORVESSA_WERROR=$(WERROR) >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS="second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	  ctest --output-on-failure -j $(JOBS) -L threads

# The libFuzzer targets, each for FUZZ_SECONDS, under ASan and UBSan; new inputs stay in the build.
FUZZ_SECONDS ?= 60
fuzz: deps
	@CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DKORVESSA_FUZZ=ON -DKORVESSA_HARDENING=OFF \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target korvessa_gif_fuzzer korvessa_module_fuzzer
	@mkdir -p build-fuzz/corpus-gif build-fuzz/corpus-module
	build-fuzz/fuzz/korvessa_gif_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=5 -max_len=8192 \
	  -print_final_stats=1 -artifact_prefix=build-fuzz/ build-fuzz/corpus-gif fuzz/corpus/gif
	build-fuzz/fuzz/korvessa_module_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=10 -max_len=70000 \
	  -print_final_stats=1 -artifact_prefix=build-fuzz/ build-fuzz/corpus-module fuzz/corpus/module

bench: build
	@for b in $(BUILD)/bench/*; do [ -x "$$b" ] && "$$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true; done

clean:
	rm -rf $(BUILD) "$(INSTALL_BUILD)" "$(PACKAGE_BUILD)"

# The browser build: build-web/site/ is the whole static site (the page, korvessa.js and .wasm, the
# six data files). libopenmpt for WebAssembly is built once from Debian's source package and kept
# in build-web; the font table comes from the native build's make_font, which runs on this machine.
WEB_BUILD  ?= build-web
WEB_PORT   ?= 8000
# Emscripten's tools run on node; a node that is not Debian's does not see Debian's modules.
export NODE_PATH ?= /usr/share/nodejs
web: configure
	@tools/install-deps.sh web
	@cmake --build $(BUILD) --target korvessa_text_font >/dev/null
	@tools/build-libopenmpt-wasm.sh $(WEB_BUILD)/libopenmpt
	@PKG_CONFIG_LIBDIR=$(CURDIR)/$(WEB_BUILD)/libopenmpt/lib/pkgconfig PKG_CONFIG_PATH= emcmake cmake -S . -B $(WEB_BUILD) \
	  -DCMAKE_BUILD_TYPE=Release -DKORVESSA_WERROR=$(WERROR) -DKORVESSA_SDL_HOST=OFF \
	  -DKORVESSA_VIRTUAL_HOST=OFF -DKORVESSA_TESTS=OFF -DKORVESSA_TOOLS=OFF \
	  -DKORVESSA_FONT_TABLE=$(CURDIR)/$(BUILD)/generated/text_font.cpp >/dev/null
	@cmake --build $(WEB_BUILD) -j $(JOBS)
	@echo "make web: the site is in $(WEB_BUILD)/site/"

# Serves the site at http://127.0.0.1:$(WEB_PORT)/ (this machine only) until Ctrl+C.
web-serve: web
	@echo "Serving $(WEB_BUILD)/site at http://127.0.0.1:$(WEB_PORT)/ (Ctrl+C ends it)"
	@python3 -m http.server $(WEB_PORT) --bind 127.0.0.1 --directory $(WEB_BUILD)/site

# The page in Chromium, Firefox ESR and WebKitGTK: loads, the menu's pixels, a whole virtual run's
# frame log against the native runner's, real time with sound, keys, clicks, Escape and the replay.
# The native runner (korvessa-capture) makes the reference outputs.
test-web: web
	@cmake --build $(BUILD) --target korvessa-capture -j $(JOBS) >/dev/null
	@tests/web/run.sh $(BUILD) $(WEB_BUILD)/site

# The page's figures in each engine (load to the menu, a virtual run, CPU in real time); no test.
web-figures: web
	@tests/web/run.sh $(BUILD) $(WEB_BUILD)/site --figures
