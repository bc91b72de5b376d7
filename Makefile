# make run ARGS='<subcommand> <options>'   install what is missing, build, run
# make test                              install what is missing, build, run every test
#                                        (normal build, the address/undefined sanitizer build and a
#                                        bounded run of every fuzz target)
# make fuzz                              the fuzz targets (clang, in the sanitizer build) and a bounded run of each
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
ARGS ?= gui

.PHONY: deps build run test test-release test-asan bench fuzz clean

deps:
	@bash scripts/install-deps.sh

# The program alone: no test, fuzz or benchmark program is compiled for it.
build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target zorvik-roza

run: build
	@./$(BUILD)/zorvik-roza $(ARGS)

test: deps test-release test-asan

test-release:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The sanitizer build: clang with the address and undefined-behaviour sanitizers, the RF
# and HAL libraries also with libFuzzer's coverage, so that one compilation serves both the
# test programs and the fuzz targets. Its tests and the bounded fuzz runs share one ctest.
ASAN_CONFIGURE = cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZORVIK_SANITIZE=ON -DZORVIK_FUZZ=ON \
	  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
ASAN_ENV = ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
# Outside judges that only read what the program wrote (the sanitizers change none of those
# bytes) run in the normal build alone; judges whose files the program reads run in both.
OUTSIDE_JUDGES = ^(CaptureJudges\.(CapinfosReadsTheSample|Sha256sumOfTheSample|TsharkTimesAndLengths)|DemodWavSox\..*|MatchSpice\..*|OutsideJudges\..*|ScenarioJudges\..*|SpaceAstroFits\.AstropyReadsEveryCard|MlDsaIndependent\..*|ZuredWgsl\.VariantsReadByWgslReflect)$$

test-asan: deps
	$(ASAN_CONFIGURE)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && $(ASAN_ENV) ctest --output-on-failure -j $(JOBS) -E '$(OUTSIDE_JUDGES)'

# The fuzz targets alone, from the sanitizer build, and a short bounded run of each.
fuzz: deps
	$(ASAN_CONFIGURE)
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target zorvik_fuzzers
	cd $(ASAN_BUILD) && $(ASAN_ENV) ctest --output-on-failure -j $(JOBS) -L fuzz

bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORVIK_BENCH=ON -DZORVIK_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	./build-bench/bench/zorvik-bench
	python3 bench/whole_process.py build-bench/zorvik-roza
	python3 bench/zured_whole_process.py ./build-bench/zorvik-roza
	python3 bench/input_cap_whole_process.py ./build-bench/zorvik-roza
	python3 bench/match_s2p_whole_process.py ./build-bench/zorvik-roza

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-bench
