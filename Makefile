# make run ARGS='<subcommand> <options>'   install what is missing, build, run
# make test                              install what is missing, build, run every test
#                                        (normal build, the address/undefined sanitizer build and a
#                                        bounded run of every fuzz target)
# make fuzz                              clang libFuzzer builds of the fuzz targets and a bounded run of each
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
ARGS ?= gui

.PHONY: deps build run test test-release test-asan bench fuzz clean

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@./$(BUILD)/zorvik-roza $(ARGS)

test: deps test-release test-asan fuzz

test-release:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVIK_SANITIZE=ON \
	  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG"
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORVIK_BENCH=ON -DZORVIK_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	./build-bench/bench/zorvik-bench
	python3 bench/whole_process.py build-bench/zorvik-roza
	python3 bench/zured_whole_process.py ./build-bench/zorvik-roza
	python3 bench/input_cap_whole_process.py ./build-bench/zorvik-roza

# The libFuzzer builds (clang, address and undefined sanitizers) and a short bounded run
# of each.
fuzz: deps
	cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DZORVIK_SANITIZE=ON -DZORVIK_FUZZ=ON -DZORVIK_TESTS=OFF
	cmake --build build-fuzz -j $(JOBS) --target zorvik_fuzzers
	cd build-fuzz/fuzz && ctest --output-on-failure

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-bench build-fuzz
