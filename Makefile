# Front door for the build. `make` builds everything into build/; `make run` starts the door in
# local mode on the sample themes; `make test` builds and runs every test, plain and sanitized
# (`make test-hosts` the several-hosts and ban tests alone);
# `make install` (PREFIX, DESTDIR) installs it; `make package` writes build/vorantis_VERSION_ARCH.deb.
# `make fuzz` runs every fuzz target for FUZZ_SECONDS each (clang, libFuzzer, ASan and UBSan).
BUILD      ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local

.PHONY: all deps run test test-plain test-asan test-hosts bench install package fuzz clean

all: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

deps:
	@scripts/install-deps

# Says how the run ended, in place of make's own error line for a status other than 0. The door
# runs as a job of its own (set -m), so a Ctrl-C reaches only the door, not make.
run: all
	@set -m; $(BUILD)/door/vorantis; status=$$?; \
	case $$status in \
	  100) how="log on" ;; \
	  99) how="log off" ;; \
	  255) how="stopped: Ctrl-C or a signal" ;; \
	  1) how="no theme: ansi/logo.a1 and ansi/prompt.a1 are needed" ;; \
	  10|15) how="see $(BUILD)/door/vorantis.log" ;; \
	  2|3|4|5) how="a file operation failed" ;; \
	  *) how="see vorantis(1)" ;; \
	esac; \
	echo "vorantis ended with $$status ($$how)"

test: test-plain test-asan

test-plain: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The board on several hosts behind haproxy, and the fail2ban bans, alone (as root: they build
# network namespaces of their own; they skip otherwise).
test-hosts: all
	cd $(BUILD) && ctest --output-on-failure -R 'E2eHosts|E2eBans'

test-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVORANTIS_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

bench: deps
	@cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DVORANTIS_BENCH=ON >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS)
	@for b in $(BENCH_BUILD)/bench/*; do echo "== $$b"; $$b || exit 1; done

install: all
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

package: all
	cd $(BUILD) && cpack -G DEB

# Each target grows its own corpus in $(FUZZ_BUILD)/corpus/NAME from the seeds in fuzz/corpus/NAME;
# a finding is written to $(FUZZ_BUILD)/ and stops the run.
fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DVORANTIS_SANITIZE=ON -DVORANTIS_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	@for f in $(FUZZ_BUILD)/fuzz/fuzz-*; do n=$${f##*/fuzz-}; echo "== $$n ($(FUZZ_SECONDS) s)"; \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$n; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/$$n- \
	    $(FUZZ_BUILD)/corpus/$$n fuzz/corpus/$$n || exit 1; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
