# Thin wrapper around CMake. `make test` and `make demo` are the README's two commands.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)

.PHONY: deps build test test-release test-asan demo bench fuzz release clean

deps:
	bash scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test-release: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTREVOK_SANITIZE=ON

test-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# Release and sanitizer suites, then a short run of each fuzz target.
test: test-release test-asan
	bash scripts/fuzz-smoke.sh

demo: build
	bash scripts/demo.sh $(BUILD)

bench: deps
	bash scripts/install-deps.sh --bench
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTREVOK_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)
	bash bench/run.sh $(BUILD)

# A release and its feed folder: make release VERSION=v1.2.3 [FEED=dist/feed]
release: deps
	bash scripts/release.sh $(VERSION) $(or $(FEED),dist/feed)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
