# The two jobs of the README, and the ones around them. Each installs what it needs first.
export CMAKE_BUILD_PARALLEL_LEVEL ?= $(shell nproc)
export CTEST_PARALLEL_LEVEL ?= $(shell nproc)

.PHONY: all deps run test test-host test-armhf clean

all: run

deps:
	@scripts/install-deps.sh all

# The emulated camera stack runs the plug-in on the bundled default OTP image.
run:
	@scripts/install-deps.sh host
	@cmake --preset host >/dev/null
	@cmake --build --preset host -j$$(nproc) >/dev/null
	@build/host/tools/otptool/otptool run

test: test-host test-armhf

test-host:
	@scripts/install-deps.sh host
	cmake --workflow --preset host

test-armhf:
	@scripts/install-deps.sh armhf
	cmake --workflow --preset armhf

clean:
	rm -rf build
