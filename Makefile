# Quick start: `make run` installs what the program needs, builds the program alone and runs
# it; `make test` installs the rest, builds everything and runs every test, then again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan

.PHONY: run test deps deps-program build build-program build-asan test-plain test-asan bench clean

deps:
	@scripts/install-deps.sh

deps-program:
	@scripts/install-deps.sh --program

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARDOTEL_TESTS=ON -DMARDOTEL_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)

# The program and what it runs, nothing else. A build folder set up by
# `make build` keeps its tests configured; a fresh one gets none.
build-program: deps-program
	@if [ -f $(BUILD)/CMakeCache.txt ]; then cmake -S . -B $(BUILD) -G Ninja; \
	  else cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARDOTEL_TESTS=OFF -DMARDOTEL_BENCH=OFF; fi
	cmake --build $(BUILD) -j $(JOBS) --target mardotel

run: build-program
	@cd $(BUILD)/program || exit 1; code=0; ./mardotel --smoke minimal || code=$$?; \
	  echo "mardotel --smoke minimal: exit code $$code"; exit $$code

test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMARDOTEL_SANITIZE=ON -DMARDOTEL_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) --timeout 600

test: test-plain test-asan

bench: build
	scripts/run-bench.sh $(BUILD)

# Removes what the builds made. The program folder's own data stays: the
# settings (Config/), the projects (TargetWorkspaces/) and the logs and runs
# (Build/) in $(BUILD)/program.
clean:
	@find $(BUILD) -mindepth 1 -maxdepth 1 ! -name program -exec rm -rf {} + 2>/dev/null || true
	rm -f $(BUILD)/program/mardotel
	rm -rf $(ASAN_BUILD)
	@if [ -d $(BUILD)/program ]; then echo "Kept your settings, projects and logs in $(BUILD)/program (Config/, TargetWorkspaces/, Build/)."; fi
