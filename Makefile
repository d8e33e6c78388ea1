# Thin wrapper over the CMake presets.
#   make        install the Debian packages that building needs, build
#               build/quarnel and show it at work on examples/sample
#   make test   install the test tools too, then build and run every test,
#               also under sanitizers, a short run of every fuzz target, the
#               Windows build's tests under wine, and the packaging checks
#               (installation, .deb, release archive, Windows package, the
#               same bytes from both hosts' programs)
#   make deb    the Debian package of the program, in build/
#   make dist   the release archive for any Linux distribution: quarnel
#               linked statically, with the page (quarnel.html), its manual
#               page, README and LICENSE, and the page's site zipped for a
#               static host, in build-dist/, after building the page (make
#               web) and installing or building what the rest needs
#               (tools/dist-deps)
#   make windows
#               cross-build build-windows/quarnel.exe with mingw-w64, after
#               installing or building what that needs (tools/windows-deps)
#   make web    the page for the browser: the static site in
#               build-web/site/ and the single file build-web/quarnel.html,
#               compiled with emscripten after installing or building what
#               that needs (tools/web-deps)
#   make format rewrite the C++ sources in the style of .clang-format: a
#               habit before committing, not a check that fails a build

.PHONY: all deps build demo test deb dist windows web format clean

all: deps build demo

deps:
	tools/install-deps build

# Every target that builds waits for the packages it needs, make -j too.
build: deps
	cmake --preset release
	cmake --build --preset release

demo: build
	tools/demo build/quarnel

windows:
	tools/windows-deps
	cmake --preset windows
	cmake --build --preset windows

web:
	tools/web-deps
	cmake --preset web
	cmake --build --preset web

test: windows web
	tools/install-deps test
	cmake --preset release -DQUARNEL_TESTS=ON
	cmake --build --preset release
	cmake --preset asan
	cmake --build --preset asan
	cmake --preset clang
	cmake --build --preset clang
	cmake --preset fuzz
	cmake --build --preset fuzz
	ctest --preset release
	ctest --preset release-packaging
	ctest --preset asan
	ctest --preset fuzz
	ctest --preset windows
	ctest --preset windows-packaging
	ctest --preset web

format:
	tools/install-deps format
	git ls-files -z '*.cc' '*.h' | xargs -0 clang-format-14 -i

deb: deps build
	tools/install-deps package
	cd build && cpack -G DEB

# The release archives ship the page, which the web build makes.
dist: web
	tools/dist-deps
	cmake --preset dist
	cmake --build --preset dist
	cpack --preset dist

clean:
	rm -rf build build-asan build-clang build-fuzz build-dist build-windows build-web
