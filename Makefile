# Entry points; every target installs what is missing first.
.PHONY: deps build demo run test bench package deb install soak

JOBS ?= $(shell nproc)
# Where `make install` puts the application (DESTDIR is honoured too).
PREFIX ?= /usr/local

deps:
	@scripts/install-deps

build: deps
	@scripts/build default

# DEMO="--sim-adapter none" (or any other tessaly-dev switch) acts out a situation; see the README.
demo: build
	build/apps/tessaly/tessaly-dev --simulated $(DEMO)

run: build
	build/apps/tessaly/tessaly

test: deps
	@scripts/run-tests

bench: deps
	@scripts/run-bench

package: deps
	@scripts/build default
	@scripts/package

deb: deps
	@scripts/build default
	@scripts/deb

install: build
	cmake --install build --prefix "$(PREFIX)"

soak: build
	@bash bench/soak.sh
