# Every target does its own set-up: a fresh machine needs nothing but `make demo`
# or `make test`. A second run only rebuilds what changed.

PY      := .venv/bin/python
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
BUILD   := build/release
ASAN    := build/sanitize
DB      ?= $(abspath ../shared/atomic-db)

.PHONY: all setup build build-sanitize test test-python test-native test-sanitize \
        demo bench clean

all: build

setup:
	@bash tools/setup.sh

# $(1): build directory, $(2): extra CMake options. Configures again when this
# Makefile changed since (its options may have). A configure that fails leaves no
# cache behind, and one that never finished is not reused: a cache from a failed
# run (say, before a compiler was installed) keeps empty compiler flags, and the
# next build would silently be unoptimised.
define configure
	@if [ ! -f $(1)/build.ninja ] || [ Makefile -nt $(1)/build.ninja ]; then \
	  [ -f $(1)/build.ninja ] || rm -rf $(1)/CMakeCache.txt $(1)/CMakeFiles; \
	  $(PY) -m cmake -S . -B $(1) -G Ninja -DCMAKE_MAKE_PROGRAM=$$(pwd)/.venv/bin/ninja \
	    -DPython_EXECUTABLE=$$(pwd)/$(PY) \
	    -Dpybind11_DIR=$$($(PY) -m pybind11 --cmakedir) $(2) >/dev/null || \
	  { rm -rf $(1)/CMakeCache.txt $(1)/CMakeFiles $(1)/build.ninja; exit 1; }; \
	fi
endef

build: setup
	$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=Release -DPLASMETRA_NATIVE_TESTS=ON -DPLASMETRA_BENCHMARKS=ON)
	@.venv/bin/ninja --quiet -C $(BUILD) -j $(JOBS)
	@test -f $(BUILD)/native_tests

# Assertions on (Debug); CMake adds the sanitizers and their optimisation level.
build-sanitize: setup
	$(call configure,$(ASAN),-DCMAKE_BUILD_TYPE=Debug -DPLASMETRA_SANITIZE=ON -DPLASMETRA_NATIVE_TESTS=ON)
	@.venv/bin/ninja --quiet -C $(ASAN) -j $(JOBS)

test: test-native test-python

test-native: build
	$(BUILD)/native_tests --gtest_brief=1

test-python: build
	PYTHONPATH=$(BUILD)/stage PLASMETRA_TEST_DB=$(DB) $(PY) -m pytest -q $(PYTEST_ARGS)

# The interpreter itself is not instrumented, so the sanitizer runtime is preloaded.
# Leak checking is off: CPython keeps its interned objects until exit.
test-sanitize: build-sanitize
	$(ASAN)/native_tests --gtest_brief=1
	LD_PRELOAD="$$(g++ -print-file-name=libasan.so) $$(g++ -print-file-name=libubsan.so)" \
	ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	PYTHONPATH=$(ASAN)/stage PLASMETRA_TEST_DB=$(DB) $(PY) -m pytest -q -p no:cacheprovider $(PYTEST_ARGS)

demo: build
	PYTHONPATH=$(BUILD)/stage $(PY) examples/demo.py --database $(DB)

bench: build
	PYTHONPATH=$(BUILD)/stage $(PY) benchmarks/run.py --database $(DB)

clean:
	rm -rf build
