# The README's commands. Every target first makes sure the Debian packages are there.
BUILD      ?= build
ASAN_BUILD ?= build-asan
EDITION    ?=
JOBS       ?= $(shell nproc)

.PHONY: deps deps-windows deps-bench deps-fuzz deps-memcheck deps-package demo test bench bench-instructions fuzz fault-schedules tsan memcheck \
        windows test-windows package check-package package-windows check-package-windows clean

deps:
	@scripts/install-deps.sh

deps-windows:
	@scripts/install-deps.sh windows

deps-bench:
	@scripts/install-deps.sh bench

deps-fuzz:
	@scripts/install-deps.sh fuzz

deps-memcheck:
	@scripts/install-deps.sh memcheck

deps-package:
	@scripts/install-deps.sh package

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(ASAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVX_SANITIZE=ON

# The demo needs n27, the plug-in and libvxhost only (n27 depends on both).
demo: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target n27
	$(BUILD)/tools/n27/n27 --plugin $(BUILD)/plugin/libVXScaleN27.so demo --samples samples $(if $(EDITION),--edition $(EDITION))

test: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# Every benchmark, then every ratio against its floor again, gathered from the same run;
# N27_COUNT packets and items through n27 as a whole process.
N27_COUNT ?= 1000000
TICKETS_COUNT ?= 1000000
bench: deps-bench $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)
	@TICKETS_COUNT=$(TICKETS_COUNT) scripts/bench-all.sh $(BUILD) $(N27_COUNT)

# The real-time intake's instructions per packet under callgrind, against the same floors,
# and n27's per packet and item.
bench-instructions: deps-bench $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target realtime-loops n27 VXScaleN27
	@scripts/bench-instructions.sh $(BUILD)

FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 30

$(FUZZ_BUILD)/build.ninja: | deps-fuzz
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DVX_FUZZ=ON

# Runs every fuzz target for FUZZ_SECONDS from its seed corpus in fuzz/corpus/<name>; any
# crash or sanitizer report fails, leaving the input that caused it in $(FUZZ_BUILD).
fuzz: deps-fuzz $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_all
	scripts/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Executors of both kinds driven from many threads at once under ThreadSanitizer, and the
# scale simulator under parallel clients with faults.
TSAN_BUILD   ?= build-tsan
TSAN_SECONDS ?= 20
$(TSAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_TSAN=ON

tsan: deps $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target test_threads
	TSAN_OPTIONS="halt_on_error=1 exitcode=66" VX_PARALLEL_SECONDS=$(TSAN_SECONDS) $(TSAN_BUILD)/tests/test_threads

# The integration tests (the plug-in loaded as the host loads it, the simulator over loopback,
# n27 run as a program) and the demo under valgrind, every error fatal; only what they run is
# built.
MEMCHECK_TESTS ?= tests/test_exchange tests/test_frame tests/test_realtime
memcheck: deps-memcheck $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target n27 VXScaleN27 $(notdir $(MEMCHECK_TESTS))
	scripts/memcheck.sh $(BUILD) $(MEMCHECK_TESTS)


# Seeded random fault schedules of the scale simulator over n27's scale subcommands.
SCHEDULE_RUNS ?= 300
SCHEDULE_SEED ?= 1
fault-schedules: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target n27 VXScaleN27
	scripts/fault-schedules.py --n27 $(BUILD)/tools/n27/n27 --plugin $(BUILD)/plugin/libVXScaleN27.so \
	  --seed $(SCHEDULE_SEED) --runs $(SCHEDULE_RUNS)

# Windows x86-64: the DLLs, n27.exe and the test binaries, cross-compiled with mingw-w64
# into $(WINDOWS_BUILD)/bin; test-windows runs every test binary under Wine and compares
# n27's outputs under Wine with the Linux build's.
WINDOWS_BUILD ?= build-windows

$(WINDOWS_BUILD)/build.ninja: | deps-windows
	cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DVX_BENCHMARKS=OFF

windows: deps-windows $(WINDOWS_BUILD)/build.ninja
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

test-windows: windows $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target n27 VXScaleN27
	scripts/test-windows.sh $(WINDOWS_BUILD) $(BUILD) $(JOBS)

# The Debian package n27_<version>_amd64.deb and its n27-dbgsym .ddeb in $(BUILD)/packages,
# installed under /usr (the build is configured for that prefix); check-package installs it
# into a scratch root and runs it from there, verifies its systemd unit and runs lintian.
package: deps-package
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build $(BUILD) -j $(JOBS) --target n27 n27_manual
	rm -rf $(BUILD)/packages
	cd $(BUILD) && cpack -G DEB

check-package: package
	scripts/check-package.sh $(BUILD)

# The Windows zip n27-<version>-windows-x86_64.zip in $(WINDOWS_BUILD)/packages: n27.exe, the
# plug-in and libvxhost DLLs, docs and samples; check-package-windows runs it under Wine.
package-windows: windows
	rm -rf $(WINDOWS_BUILD)/packages
	cd $(WINDOWS_BUILD) && cpack -G ZIP

check-package-windows: package-windows
	scripts/check-windows-package.sh $(WINDOWS_BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD) $(WINDOWS_BUILD)
