#!/usr/bin/env bash
# The build folder of this checkout: build/, or build-ci/ for CI's warnings-as-errors build.
if [ "${CI:-}" = "true" ]; then echo build-ci; else echo build; fi
