# Thin wrapper around CMake. `make test` and `make demo` are the README's two commands.
# Builds compile through ccache when it is installed (cmake/Ccache.cmake).
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
CLANG_BUILD ?= build-clang
JOBS ?= $(shell nproc)
# ON in CI: any compiler warning fails the build.
WERROR ?= OFF

.PHONY: deps deps-demo build test test-release test-asan test-tsan demo bench fuzz release clean \
	check check-layers check-format check-clang check-tidy

deps:
	bash scripts/install-deps.sh

deps-demo:
	bash scripts/install-deps.sh --demo

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTREVOK_WERROR=$(WERROR)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test-release: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTREVOK_SANITIZE=ON -DTREVOK_WERROR=$(WERROR)

test-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# ThreadSanitizer over the tests that run code on threads of its own: the test-run upload
# (client and utest), the tool server's calls (mcp), the background update check.
TSAN_TARGETS = trevok trevok-fake-server trevok_client_tests trevok_mcp_tests trevok_cli_tests trevok_update_tests
$(TSAN_BUILD)/build.ninja:
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREVOK_TSAN=ON -DTREVOK_WERROR=$(WERROR)

test-tsan: deps $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)
	bash scripts/tsan-tests.sh $(TSAN_BUILD)

# Release and sanitizer suites, then a short run of each fuzz target.
test: check-layers test-release test-asan test-tsan
	bash scripts/fuzz-smoke.sh

# Only what the demo runs: the program and the fake server, not the tests; nothing installed
# that the demo does not use.
demo: deps-demo $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target trevok trevok-fake-server
	bash scripts/demo.sh $(BUILD)

bench: deps
	bash scripts/install-deps.sh --bench
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTREVOK_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)
	bash bench/run.sh $(BUILD)

# Guardrails: includes that cross the layer table, format differences, a clang++ build of
# the program with warnings as errors, and clang-tidy findings in src/.
check: check-layers check-format check-clang check-tidy

check-layers:
	bash scripts/check-layers.sh

check-format: deps
	bash scripts/check-format.sh

check-clang: deps
	bash scripts/check-clang.sh $(CLANG_BUILD)

check-tidy: check-clang
	bash scripts/check-tidy.sh $(CLANG_BUILD)

# A release and its feed folder: make release VERSION=v1.2.3 [FEED=dist/feed]
release: deps
	bash scripts/release.sh $(VERSION) $(or $(FEED),dist/feed)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(CLANG_BUILD) build-fuzz
