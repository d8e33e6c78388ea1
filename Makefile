# Thin wrapper over the CMake presets.
#   make        install missing Debian packages, build build/quarnel and show
#               it at work on examples/sample
#   make test   the same, then build and run every test, also under sanitizers,
#               and a short run of every fuzz target

.PHONY: all deps build demo test clean

all: deps build demo

deps:
	tools/install-deps

build:
	cmake --preset release
	cmake --build --preset release

demo: build
	tools/demo build/quarnel

test: deps build
	cmake --preset asan
	cmake --build --preset asan
	cmake --preset clang
	cmake --build --preset clang
	cmake --preset fuzz
	cmake --build --preset fuzz
	ctest --preset release
	ctest --preset asan
	ctest --preset fuzz

clean:
	rm -rf build build-asan build-clang build-fuzz
