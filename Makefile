# Shortcuts for people who do not use CMake directly; each calls a preset.
.PHONY: all run test debug-test sanitize-test web install clean

all:
	cmake --preset release
	cmake --build --preset release

run: all
	./build/release/vehicle-designer

test:
	cmake --workflow --preset release

debug-test:
	cmake --workflow --preset debug

sanitize-test:
	cmake --workflow --preset sanitize

# The WebAssembly edition: build/web/vehicle-designer.html and vehicle-designer.js.
# Its end-to-end test runs this machine's e2e_tests, built first.
web:
	cmake --preset host
	cmake --build --preset host
	cmake --workflow --preset web

install: all
	cmake --install build/release

clean:
	rm -rf build
