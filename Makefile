# The two everyday commands: `make run` and `make test`.
# Both install what is missing (Debian packages), configure, build, then act.
BUILD_DIR ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: deps configure build run test screenshots clean

deps:
	bash scripts/install-deps.sh

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR)

# run also makes the dictionary the program opens (demo/Deu_Hun) from the
# shipped word list when it is missing.
run: build
	mkdir -p demo
	cp "$(BUILD_DIR)/bin/Leírás.pdf" "$(BUILD_DIR)/bin/Update.exe" demo/
	test -f demo/Deu_Hun.tdbt || { $(BUILD_DIR)/bin/lexorda-admin create-dictionary demo \
	    --collation DEU:German --collation HUN:Hungarian && \
	  $(BUILD_DIR)/bin/lexorda-admin import demo/Deu_Hun data/deu_hun.tsv; }
	cd demo && ../$(BUILD_DIR)/bin/lexorda

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure

screenshots: build
	QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/bin/lexorda-screenshots $(BUILD_DIR)/screenshots

clean:
	rm -rf $(BUILD_DIR)
