# make run    installs what is missing, builds and starts Quorvin
# make test   installs what is missing, builds and runs every test:
#             the fuzzer, the warnings-as-errors build and the sanitizer build
# make bench  builds and runs the benchmarks
# make package builds the Debian packages quorvin and quorvin-cli in build/release

JOBS      ?= $(shell nproc)
BUILD     ?= build
FUZZ_TIME ?= 60
CMAKE_GEN  = -G Ninja

.PHONY: all deps build run test test-release test-asan fuzz bench package clean

all: build

deps:
	@./scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD)/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQUORVIN_WERROR=ON
	cmake --build $(BUILD)/release -j $(JOBS)

run: build
	./$(BUILD)/release/src/quorvin

test: deps fuzz test-release test-asan

test-release: build
	cd $(BUILD)/release && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(BUILD)/asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DQUORVIN_SANITIZE=ON -DQUORVIN_BENCH=OFF
	cmake --build $(BUILD)/asan -j $(JOBS)
	cd $(BUILD)/asan && ctest --output-on-failure -j $(JOBS)

fuzz: deps
	cmake -S . -B $(BUILD)/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVIN_FUZZ=ON \
	  -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(BUILD)/fuzz -j $(JOBS)
	./scripts/run-fuzzer.sh $(BUILD)/fuzz $(FUZZ_TIME)

bench: build
	./scripts/run-benchmarks.sh $(BUILD)/release

package: build
	cd $(BUILD)/release && cpack -G DEB

clean:
	rm -rf $(BUILD)
