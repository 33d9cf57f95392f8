# make test     install what is missing, configure, build, run every test
# make sample   install, build, and correct the bundled sample page
# make bench    build and run the benchmarks

BUILD ?= build
JOBS ?= 2
CMAKE_FLAGS ?=

.PHONY: all deps configure build test sample bench clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

sample: build
	@scripts/run-sample.sh $(BUILD)

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD)

# make bench-peer   CPU per page of vantik against Leptonica doing the same job
.PHONY: bench-peer
bench-peer: build
	@python3 bench/bench_peer.py $(BUILD)

# make deb      the Debian packages (libvantik1, libvantik-dev, vantik,
#               vantik-demo) into build-deb/; DEB_BUILD_OPTIONS as given, else
#               "nocheck noautodbgsym parallel=2"
.PHONY: deb
deb: deps
	@scripts/build-deb.sh build-deb

# make fuzz SECONDS=N   build the libFuzzer targets (clang) and run each for N s
SECONDS ?= 60
.PHONY: fuzz
fuzz: deps
	@scripts/run-fuzz.sh $(SECONDS)

# make windows  cross-build Vantik.dll and its harness for 64-bit and 32-bit
#               Windows into $(BUILD)/windows/{x86_64,i686}/bin (mingw-w64)
.PHONY: windows
windows: deps
	@for arch in x86_64 i686; do \
	  cmake -S . -B $(BUILD)/windows/$$arch -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchains/mingw-$$arch.cmake \
	    -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) && \
	  cmake --build $(BUILD)/windows/$$arch -j $(JOBS) || exit 1; \
	done
