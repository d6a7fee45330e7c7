#!/usr/bin/env bash
# The decoders' table: code bytes, and cycles a byte of literals, of runs of
# 2 and of runs of 63, each from its simulator's own count (ucsim's clocks,
# sim65's and simavr's cycles; instructions under qemu), for the README.
# Usage: bench/decoders.sh BUILD (a build with its tests, which holds
# tests/decoder_jobs and tests/avr_run)
set -euo pipefail
exec python3 "$(dirname "$0")/../tests/decoders/machines.py" figures "${1:?usage: bench/decoders.sh BUILD}"
