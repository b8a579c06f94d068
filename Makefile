# The two everyday commands: `make run` and `make test`.
# Both install what is missing (Debian packages), configure, build, then act.
# `make test-sanitize` runs the whole suite once more, built in its own folder
# with the address, leak and undefined-behaviour checkers.
BUILD_DIR ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
SANITIZE_DIR ?= build-sanitize
SANITIZE_CXXFLAGS := -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
# Every finding stops the test program that made it, so ctest reports it.
SANITIZE_ENV := ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0

.PHONY: deps configure build demo run test test-sanitize screenshots clean

deps:
	bash scripts/install-deps.sh

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR)

# The program's working directory demo/: the user guide, the updater and the
# dictionary (demo/Deu_Hun), made from the shipped word list when it is missing.
demo: build
	mkdir -p demo
	cp "$(BUILD_DIR)/bin/Leírás.pdf" "$(BUILD_DIR)/bin/Update.exe" demo/
	test -f demo/Deu_Hun.tdbt || { $(BUILD_DIR)/bin/lexorda-admin create-dictionary demo \
	    --collation DEU:German --collation HUN:Hungarian && \
	  $(BUILD_DIR)/bin/lexorda-admin import demo/Deu_Hun data/deu_hun.tsv; }

run: demo
	cd demo && ../$(BUILD_DIR)/bin/lexorda

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure

# The benchmarks are left out: they prove nothing the tests do not.
$(SANITIZE_DIR)/build.ninja:
	cmake -S . -B $(SANITIZE_DIR) -G Ninja $(CMAKE_FLAGS) -DLEXORDA_BENCH=OFF \
		-DCMAKE_CXX_FLAGS="$(SANITIZE_CXXFLAGS)" \
		-DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"

test-sanitize: deps $(SANITIZE_DIR)/build.ninja
	cmake --build $(SANITIZE_DIR)
	cd $(SANITIZE_DIR) && $(SANITIZE_ENV) QT_QPA_PLATFORM=offscreen ctest --output-on-failure

# The windows as the program shows them in demo/, with the dictionary open.
screenshots: demo
	cd demo && QT_QPA_PLATFORM=offscreen ../$(BUILD_DIR)/bin/lexorda-screenshots ../$(BUILD_DIR)/screenshots

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR)
