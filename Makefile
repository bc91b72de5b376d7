# make run ARGS='<subcommand> <options>'   install what is missing, build, run
# make test                              install what is missing, build, run every test
#                                        (normal build, the address/undefined sanitizer build and a
#                                        bounded run of every fuzz target), then list the skipped ones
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

# Each ctest run keeps its results in JUnit form. After the runs, whether they passed or
# not, the tests that skipped are listed with the reason each gave (a plain user's run skips
# those that need root, so its green is not the whole suite); the status stays the tests'.
TEST_RESULTS = ctest-results.xml

test: deps
	@rm -f $(BUILD)/$(TEST_RESULTS) $(ASAN_BUILD)/$(TEST_RESULTS)
	@status=0; $(MAKE) --no-print-directory test-release test-asan || status=$$?; \
	  python3 scripts/skipped_tests.py "release build=$(BUILD)/$(TEST_RESULTS)" \
	    "sanitizer build=$(ASAN_BUILD)/$(TEST_RESULTS)"; \
	  exit $$status

# The test builds turn every warning into an error (ZORVIK_WERROR), so that a discarded
# result cannot land. `make build` does not ask for it (a tree that `make test` configured
# keeps it, and rebuilding everything to drop it would cost more than it gives).
test-release:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORVIK_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --output-junit $(TEST_RESULTS)

# The sanitizer build: clang with the address and undefined-behaviour sanitizers, the RF
# and HAL libraries also with libFuzzer's coverage, so that one compilation serves both the
# test programs and the fuzz targets. Its tests and the bounded fuzz runs share one ctest.
ASAN_CONFIGURE = cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZORVIK_SANITIZE=ON -DZORVIK_FUZZ=ON -DZORVIK_WERROR=ON \
	  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
ASAN_ENV = ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
# Outside judges that only read what the program wrote (the sanitizers change none of those
# bytes) run in the normal build alone; judges whose files the program reads run in both.
# Each test is named on its own, so a test added later to one of these suites still runs
# in the sanitizer build.
OUTSIDE_JUDGE_TESTS = \
  CaptureJudges.CapinfosReadsTheSample \
  CaptureJudges.Sha256sumOfTheSample \
  CaptureJudges.TsharkTimesAndLengths \
  DemodWavSox.SoxReadsTheWrittenWav \
  DemodWavSox.SoxReadsAWavBurst \
  MatchSpice.NetlistsMatchTheirLoadsInNgspice \
  MatchSpice.ReactiveLoadsOnTheSeriesLShuntCTopology \
  MatchSpice.ElementKindsMatter \
  OutsideJudges.Nec2cRunsEveryDeck \
  OutsideJudges.Nec2cPatterns \
  OutsideJudges.KdljsParsesEveryCorridorDocument \
  ScenarioJudges.Cbor2DecodesTheBundle \
  ScenarioJudges.Cbor2RejectsATamperedBundle \
  ScenarioJudges.PythonJsonReprintsBothReports \
  SpaceAstroFits.AstropyReadsEveryCard \
  MlDsaIndependent.NobleAgreesByteForByte \
  ZuredWgsl.VariantsReadByWgslReflect \
  RenderFrameB3sum.DigestIsB3sumOfThePngPixels
empty :=
space := $(empty) $(empty)
# ^(A\.b|C\.d|...)$ for ctest -E: the dots escaped, the names joined with bars.
OUTSIDE_JUDGES = ^($(subst $(space),|,$(subst .,\.,$(strip $(OUTSIDE_JUDGE_TESTS)))))$$

test-asan: deps
	$(ASAN_CONFIGURE)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && $(ASAN_ENV) ctest --output-on-failure -j $(JOBS) -E '$(OUTSIDE_JUDGES)' \
	  --output-junit $(TEST_RESULTS)

# The fuzz targets alone, from the sanitizer build, and a short bounded run of each.
fuzz: deps
	$(ASAN_CONFIGURE)
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target zorvik_fuzzers
	cd $(ASAN_BUILD) && $(ASAN_ENV) ctest --output-on-failure -j $(JOBS) -L fuzz

bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORVIK_BENCH=ON -DZORVIK_TESTS=OFF -DZORVIK_WERROR=ON
	cmake --build build-bench -j $(JOBS)
	./build-bench/bench/zorvik-bench
	python3 bench/whole_process.py build-bench/zorvik-roza
	python3 bench/zured_whole_process.py ./build-bench/zorvik-roza
	python3 bench/input_cap_whole_process.py ./build-bench/zorvik-roza
	python3 bench/match_s2p_whole_process.py ./build-bench/zorvik-roza

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-bench
