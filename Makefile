# QORiTunesHelper: set-up, build, test and benchmarks in one place.
#   make run    install what is missing, build the program (release) and start it on your display
#   make test   install what is missing, build, run the whole suite (plain, ASan+UBSan, TSan, fuzz)
#   make demo   the program against three simulated servers in a private network namespace
SHELL := /bin/bash
JOBS ?= $(shell nproc)
GEN := -G Ninja
BUILD := build
NETNS := tools/netns-run
# Warnings are errors in the builds that make test configures, and only there.
WERROR ?= OFF
test test-plain test-asan test-tsan test-fuzz: WERROR := ON
CONFIGURE = cmake -S . $(GEN) -DCMAKE_COMPILE_WARNING_AS_ERROR=$(WERROR)

PACKAGES := cmake ninja-build g++ clang libclang-rt-14-dev pkg-config util-linux iproute2 procps \
  libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev qt6-qpa-plugins libgl-dev \
  libpugixml-dev libcurl4-openssl-dev libexpat1-dev libpcre2-dev libcpp-httplib-dev \
  libplist-dev curl python3 xvfb xauth clang-format

.PHONY: all deps build run demo test test-plain test-asan test-tsan test-fuzz format format-check clean \
        bench-reader bench-poster bench-discovery bench-update bench-shutdown bench-app \
        bench-window-flood

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:" $$missing; \
	    export DEBIAN_FRONTEND=noninteractive; \
	    apt-get update -qq && apt-get install -y -qq --no-install-recommends $$missing >/dev/null; \
	  else \
	    echo "Missing packages (install them as root): $$missing"; exit 1; \
	  fi; \
	fi

# The plain build carries the benchmarks (the application's too) beside the program, the simulator
# and the tests, so that make test compiles every program this Makefile names; the fuzz targets are
# compiled by test-fuzz.
build: deps
	$(CONFIGURE) -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOR_BUILD_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)

# The program itself, on your display and your network. Without a display it says so and runs the
# demo instead (simulated servers inside a private network namespace).
run: deps
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "No display (DISPLAY and WAYLAND_DISPLAY are unset): running 'make demo' instead."; \
	  exec $(MAKE) --no-print-directory demo; \
	fi; \
	cmake -S . -B build-release $(GEN) -DCMAKE_BUILD_TYPE=Release -DQOR_BUILD_TESTS=OFF >/dev/null && \
	cmake --build build-release -j $(JOBS) --target QORiTunesHelper && \
	exec build-release/QORiTunesHelper.app/Contents/MacOS/QORiTunesHelper

# The program (release) against three simulated servers inside a private network namespace, each
# server row's status printed as it changes; without a display on a virtual screen, ending with a
# screenshot of the window.
demo: deps
	cmake -S . -B build-release $(GEN) -DCMAKE_BUILD_TYPE=Release -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_BENCH=ON >/dev/null
	cmake --build build-release -j $(JOBS) --target QORiTunesHelper qor-sim gen_itunes_library
	tools/demo build-release

test: deps format-check test-plain test-asan test-tsan test-fuzz
	@echo "All suites passed."

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Everything, windows included, under AddressSanitizer and UndefinedBehaviorSanitizer (debug build,
# so the thread rules are checked too). tests/lsan.supp names the system libraries' own leaks.
test-asan: deps
	$(CONFIGURE) -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQOR_SANITIZE=address -DQOR_BUILD_APP=ON
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp ctest --output-on-failure -j $(JOBS)

# The thread tests under ThreadSanitizer.
test-tsan: deps
	$(CONFIGURE) -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DQOR_SANITIZE=thread -DQOR_BUILD_APP=OFF
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure -j $(JOBS) -L thread

# Each parser of outside input is fuzzed for FUZZ_SECONDS on its seed corpus.
FUZZ_SECONDS ?= 30
test-fuzz: deps
	CC=clang CXX=clang++ $(CONFIGURE) -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQOR_BUILD_FUZZ=ON -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_APP=OFF
	cmake --build build-fuzz -j $(JOBS)
	@set -e; for f in build-fuzz/fuzz/fuzz_*; do \
	  [ -x "$$f" ] || continue; name=$$(basename $$f); \
	  mkdir -p build-fuzz/corpus/$$name; \
	  echo "== $$name ($(FUZZ_SECONDS) s)"; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -timeout=10 -artifact_prefix=build-fuzz/$$name- -rss_limit_mb=2048 -print_final_stats=0 \
	    build-fuzz/corpus/$$name fuzz/corpus/$${name#fuzz_} 2>build-fuzz/$$name.log \
	    || { tail -n 60 build-fuzz/$$name.log; exit 1; }; \
	  tail -n 1 build-fuzz/$$name.log; \
	done


# Every tracked C++ source as .clang-format says: format-check lists the files that differ, format
# rewrites them.
CXX_SOURCES = git ls-files -z -- '*.h' '*.cpp'
format-check: deps
	@git rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "Not a git checkout: formatting not checked."; exit 0; }; \
	bad=$$($(CXX_SOURCES) | xargs -0 -n 1 -P $(JOBS) sh -c 'clang-format --dry-run -Werror "$$0" 2>/dev/null || echo "$$0"' | sort); \
	if [ -n "$$bad" ]; then echo "Not formatted (make format rewrites them):"; echo "$$bad"; exit 1; fi; \
	echo "Formatting checked."
format:
	$(CXX_SOURCES) | xargs -0 -n 50 clang-format -i

clean:
	rm -rf $(BUILD) build-release build-asan build-tsan build-fuzz build-bench

# Benchmarks: release build of bench/, each run by its own script.
build-bench/build.ninja:
	cmake -S . -B build-bench $(GEN) -DCMAKE_BUILD_TYPE=Release -DQOR_BUILD_BENCH=ON -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_APP=OFF

BENCHES := bench-reader bench-poster bench-discovery bench-update bench-shutdown
$(BENCHES): bench-%: deps build-bench/build.ninja
	cmake --build build-bench -j $(JOBS)
	bench/run-$* build-bench

# The main window offscreen with a 100k-track library, 1 then 20 simulated servers; it shares the
# release build of make run and make demo.
bench-app: deps
	cmake -S . -B build-release $(GEN) -DCMAKE_BUILD_TYPE=Release -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_BENCH=ON >/dev/null
	cmake --build build-release -j $(JOBS) --target bench_app qor-sim
	bench/run-app build-release

# The main window under a flood of spoofed discovery replies; the same release build.
bench-window-flood: deps
	cmake -S . -B build-release $(GEN) -DCMAKE_BUILD_TYPE=Release -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_BENCH=ON >/dev/null
	cmake --build build-release -j $(JOBS) --target bench_window_flood
	bench/run-window-flood build-release
