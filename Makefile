# Shortcuts for people who do not use CMake directly; each calls a preset.
.PHONY: all run test debug-test sanitize-test install clean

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

install: all
	cmake --install build/release

clean:
	rm -rf build
