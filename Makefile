# Set-up and everyday commands. `make run` and `make test` work on a fresh Debian 12 machine.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test unit run bench bundle package clean

all: build

deps:
	scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Every test: unit tests and the integration tests on a private virtual desktop.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

unit: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L unit

run: build
	scripts/run-zendrik $(BUILD)

bench: build
	scripts/run-benchmarks $(BUILD)

# Zendrik.app and Zendrik-<version>.zip in $(BUILD) (docs/packaging.md).
bundle: build
	cmake --build $(BUILD) --target bundle

# zendrik_<version>_<arch>.deb in $(BUILD).
package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)
