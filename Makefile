# Entry points; every target installs what is missing first.
.PHONY: deps build demo run test bench package soak

JOBS ?= $(shell nproc)

deps:
	@scripts/install-deps

build: deps
	@scripts/build default

demo: build
	build/apps/tessaly/tessaly-dev --simulated

run: build
	build/apps/tessaly/tessaly

test: deps
	@scripts/run-tests

bench: deps
	@scripts/run-bench

package: deps
	@scripts/build default
	@scripts/package

soak: build
	@bash bench/soak.sh
