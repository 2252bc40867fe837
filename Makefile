# make run  — install what is needed, build, and open the desktop window
# make test — install what is needed, build, and run every test
# make web  — install what is needed, then serve the web app to a browser against the development service
# make soak — the crash tests at full count (not part of make test)
#
# build/        the program as shipped (WebDriver automation off)
# build-bench/  release build for the start-up benchmark (make bench)
# build-bench-save/  release build that WebDriver may drive, with the web app's test-only routes,
#               for the save, protected-drafts, PDF reader and export benchmarks and for signing
#               in once before the start-up benchmark times a signed-in start (make bench)
# build-check/  the same sources with AddressSanitizer, UndefinedBehaviorSanitizer and
#               automation allowed (and the web app's test-only routes), for the native and
#               desktop end-to-end tests
# build-fuzz/   the libFuzzer targets of the native parsers, built with clang (make fuzz)

JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# The public half of this checkout's update signing key (made on first use, kept in .keys/).
UPDATER_KEY_FLAG = -DKILU_UPDATER_PUBLIC_KEY="$$(scripts/updater-key.sh)"
# Inputs each fuzz target runs in `make fuzz`, shared out over FUZZ_WORKERS processes at once
# (one per core), and the most seconds a target may take to run them.
FUZZ_RUNS ?= 10000000
FUZZ_WORKERS ?= 2
FUZZ_SECONDS ?= 1800

.PHONY: all setup build build-check run web test test-native test-web test-devservice test-browser test-desktop soak bench fuzz clean

all: build

setup:
	@scripts/setup.sh

build: setup
	cmake -S . -B build -DKILU_ALLOW_AUTOMATION=OFF -DKILU_SANITIZE=OFF $(UPDATER_KEY_FLAG) $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

build-check: setup
	cmake -S . -B build-check -DKILU_ALLOW_AUTOMATION=ON -DKILU_WEB_TEST_ROUTES=ON -DKILU_SANITIZE=ON $(UPDATER_KEY_FLAG) $(CMAKE_FLAGS)
	cmake --build build-check -j $(JOBS)

run: build
	@scripts/run.sh

web: setup
	@scripts/web.sh

test: build build-check
	$(MAKE) --no-print-directory test-native test-web test-devservice test-browser test-desktop

test-native:
	cd build-check && ctest --output-on-failure

test-web:
	cd web && npm run --silent check

# The local development service over real HTTP on loopback.
test-devservice:
	cd devservice && npm run --silent check

# The web application in Debian's Chromium, driven by playwright-core.
# Every file serves the same test build of the web application, made once here.
test-browser:
	@rm -rf build-check/web-e2e
	cd web && KILU_WEB_TEST_ROUTES=1 KILU_WEB_OUT_DIR=$(CURDIR)/build-check/web-e2e npx vite build --logLevel error
	KILU_WEB_E2E_BUILD=$(CURDIR)/build-check/web-e2e node --test --test-concurrency=1 tests/browser-e2e/

# The sanitizers watch our own code; the toolkit's one-time allocations are not leaks of ours.
# The program keeps its store key in a private, throwaway Secret Service.
test-desktop:
	ASAN_OPTIONS=detect_leaks=0 KILU_DESKTOP_BINARY=$(CURDIR)/build-check/kilu-clients-desktop \
		scripts/with-secret-service.sh node --test --test-concurrency=1 tests/desktop-e2e/

# The two crash tests at full count, in the checked build: a store writer killed at random
# points, and the program killed in the middle of a save and started again. Each prints its
# counts; any failure fails the target.
SOAK_STORE_KILLS ?= 1000
SOAK_PROGRAM_KILLS ?= 200

soak: build-check
	KILU_STORE_KILLS=$(SOAK_STORE_KILLS) build-check/kilu_native_tests \
		--gtest_filter=StoreAccess.AWriterKilledAnywhereLeavesTheOldOrTheNewStore
	ASAN_OPTIONS=detect_leaks=0 scripts/with-secret-service.sh \
		node tests/soak/program-kills.mjs build-check/kilu-clients-desktop $(SOAK_PROGRAM_KILLS)

# Release build with the first-frame mark, and the blank-window baseline beside it. The drafts
# benchmark drives the journal through the test-only drafts probe against the development service.
bench: setup
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKILU_BENCH_MARKS=ON -DKILU_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build build-bench -j $(JOBS)
	cmake -S . -B build-bench-save -DCMAKE_BUILD_TYPE=Release -DKILU_ALLOW_AUTOMATION=ON -DKILU_WEB_TEST_ROUTES=ON -DKILU_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build build-bench-save -j $(JOBS)
	scripts/with-secret-service.sh node bench/startup.mjs build-bench 7 build-bench-save/kilu-clients-desktop
	node bench/bundle.mjs
	scripts/with-secret-service.sh node bench/save.mjs build-bench-save/kilu-clients-desktop
	scripts/with-secret-service.sh node bench/drafts.mjs build-bench-save/kilu-clients-desktop
	scripts/with-secret-service.sh node bench/pdf.mjs build-bench-save/kilu-clients-desktop
	scripts/with-secret-service.sh node bench/export.mjs build-bench-save/kilu-clients-desktop
	scripts/with-secret-service.sh node bench/upload.mjs build-bench-save/kilu-clients-desktop
	scripts/with-secret-service.sh build-bench/kilu-bench-store $(CURDIR)/build-bench/store-bench-data
	node bench/update.mjs build-bench

# Every native parser under libFuzzer for FUZZ_RUNS inputs each (or FUZZ_SECONDS, whichever
# ends first), from the committed corpus and past failures (native/fuzz/); prints the runs per
# target and what was found. The native tests replay the same inputs without fuzzing.
fuzz: setup
	cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKILU_FUZZ=ON -DKILU_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build build-fuzz -j $(JOBS) --target fuzz
	FUZZ_RUNS=$(FUZZ_RUNS) FUZZ_WORKERS=$(FUZZ_WORKERS) scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build build-check build-bench build-bench-save build-fuzz
