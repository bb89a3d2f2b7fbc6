# make run   installs what is missing, builds, and runs the shell (under Xvfb when there is no display)
# make test  installs what is missing, builds, and runs the whole suite
# make bench          builds, then prints the benchmark figures (BENCH_RUNS interleaved pairs, default 5)
# make test-sanitize  the unit suite under ASan + UBSan and the "threads" tests under TSan
# make fuzz           runs every fuzz target side by side for FUZZ_SECONDS (default 300)
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test test-sanitize bench fuzz clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ]; then \
	  echo "make run: no display here, so the shell runs on a private Xvfb display"; \
	  scripts/with-display $(BUILD)/src/ovela-lexmora $(ARGS); \
	else \
	  $(BUILD)/src/ovela-lexmora $(ARGS); \
	fi

test: build
	@scripts/run-tests $(BUILD)

test-sanitize: deps
	@scripts/run-sanitized

bench: build
	@scripts/run-bench $(BUILD)

fuzz: deps
	@scripts/install-deps --fuzz
	@scripts/run-fuzz

clean:
	rm -rf $(BUILD) build-*
