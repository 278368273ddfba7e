# Quick start: `make run` builds and runs the program; `make test` builds and runs every test,
# then again under AddressSanitizer and UndefinedBehaviorSanitizer.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan

.PHONY: run test deps build build-asan test-plain test-asan bench clean

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@cd $(BUILD)/program || exit 1; code=0; ./mardotel --smoke minimal >/dev/null 2>&1 || code=$$?; \
	  echo "mardotel --smoke minimal: exit code $$code"; \
	  cat Build/Logs/Mardotel-CLI-last.txt; echo; exit $$code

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

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
