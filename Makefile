# The two commands of the README: `make run` and `make test`. Both install what they need first.
BUILD      ?= build
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Warnings as errors: on in CI (.ci/run), off by default so that a newer compiler's new warning
# does not stop a user's build.
WERROR     ?= OFF
CMAKE_ARGS += -DKORVESSA_WERROR=$(WERROR)

.PHONY: all deps configure build run test install package test-sanitize test-tsan bench fuzz clean web web-serve test-web web-figures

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

# The programs, the data files, the desktop entry, the man pages, under PREFIX (and DESTDIR).
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package, $(BUILD)/korvessa_VERSION-1_ARCH.deb, its dependencies found from the binaries.
package: build
	cd $(BUILD) && cpack -G DEB

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer, leak checking on.
SANITIZE_FLAGS = -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
test-sanitize: deps
	@cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
	  -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE_FLAGS)" \
	  -DKORVESSA_WERROR=$(WERROR) >/dev/null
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
	  -DKORVESSA_WERROR=$(WERROR) >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS="second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	  ctest --output-on-failure -j $(JOBS) -L threads

# The libFuzzer targets, each for FUZZ_SECONDS, under ASan and UBSan; new inputs stay in the build.
FUZZ_SECONDS ?= 60
fuzz: deps
	@CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DKORVESSA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target korvessa_gif_fuzzer korvessa_module_fuzzer
	@mkdir -p build-fuzz/corpus-gif build-fuzz/corpus-module
	build-fuzz/fuzz/korvessa_gif_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=5 -max_len=8192 \
	  -print_final_stats=1 -artifact_prefix=build-fuzz/ build-fuzz/corpus-gif fuzz/corpus/gif
	build-fuzz/fuzz/korvessa_module_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=10 -max_len=70000 \
	  -print_final_stats=1 -artifact_prefix=build-fuzz/ build-fuzz/corpus-module fuzz/corpus/module

bench: build
	@for b in $(BUILD)/bench/*; do [ -x "$$b" ] && "$$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true; done

clean:
	rm -rf $(BUILD)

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
