# make run           installs what building and running need, builds and starts Quorvin
#                    (needs a display)
# make check         also installs the test tools; builds and runs the test suites
#                    (release build): the everyday check
# make test          the whole CI run: format check, the fuzzers (FUZZ_TIME seconds
#                    each, two at a time), the release build with warnings as errors
#                    and every test, and the sanitizer build without the window
#                    (QUORVIN_WINDOW=OFF: no Qt) with its tests
# make format-check  fails when a C++ file differs from what clang-format makes of it
# make bench         builds and runs the benchmarks
# make package       builds the Debian packages quorvin and quorvin-cli in build/release

JOBS      ?= $(shell nproc)
BUILD     ?= build
FUZZ_TIME ?= 60
CMAKE_GEN  = -G Ninja
RELEASE    = cmake -S . -B $(BUILD)/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQUORVIN_WERROR=ON

.PHONY: all deps deps-test build run check test test-release test-asan fuzz format-check bench package clean

all: build

deps:
	@./scripts/install-deps.sh run

deps-test:
	@./scripts/install-deps.sh test

# The programs alone: no test or benchmark targets, so no test tools needed.
build: deps
	$(RELEASE) -DQUORVIN_TESTS=OFF -DQUORVIN_BENCH=OFF
	cmake --build $(BUILD)/release -j $(JOBS)

run: build
	./$(BUILD)/release/src/quorvin

check: deps-test
	$(RELEASE) -DQUORVIN_TESTS=ON -DQUORVIN_BENCH=OFF
	cmake --build $(BUILD)/release -j $(JOBS)
	cd $(BUILD)/release && ctest --output-on-failure -j $(JOBS)

test: deps-test format-check fuzz test-release test-asan

test-release: deps-test
	$(RELEASE) -DQUORVIN_TESTS=ON -DQUORVIN_BENCH=ON
	cmake --build $(BUILD)/release -j $(JOBS)
	cd $(BUILD)/release && ctest --output-on-failure -j $(JOBS)

test-asan: deps-test
	cmake -S . -B $(BUILD)/asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DQUORVIN_SANITIZE=ON -DQUORVIN_BENCH=OFF \
	  -DQUORVIN_WINDOW=OFF -DQUORVIN_INSTALL_DATA=OFF
	cmake --build $(BUILD)/asan -j $(JOBS)
	cd $(BUILD)/asan && ctest --output-on-failure -j $(JOBS)

fuzz: deps-test
	cmake -S . -B $(BUILD)/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVIN_FUZZ=ON \
	  -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(BUILD)/fuzz -j $(JOBS)
	./scripts/run-fuzzer.sh $(BUILD)/fuzz $(FUZZ_TIME)

format-check: deps-test
	find src tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) -print0 | \
	  xargs -0 clang-format --dry-run -Werror

bench: deps-test
	$(RELEASE) -DQUORVIN_TESTS=ON -DQUORVIN_BENCH=ON
	cmake --build $(BUILD)/release -j $(JOBS)
	./scripts/run-benchmarks.sh $(BUILD)/release

package: build
	cd $(BUILD)/release && cpack -G DEB

clean:
	rm -rf $(BUILD)
