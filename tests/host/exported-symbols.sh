#!/usr/bin/env bash
# A plug-in binary must export its format's entry points and nothing else, so that it can never
# clash with the host's or another plug-in's code.
set -euo pipefail
binary=$1
shift
expected=$(printf '%s\n' "$@" | sort)
exported=$(nm -D --defined-only "$binary" | awk '$2 ~ /^[TtWwVvDdBbRruiG]$/ { print $3 }' \
           | grep -v -E '^(_edata|_end|__bss_start|_init|_fini)$' | sort)
if [ "$exported" != "$expected" ]; then
    echo "exported symbols of $binary:"
    echo "$exported" | head -40
    echo "expected:"
    echo "$expected"
    exit 1
fi
echo "exported symbols: ok ($(echo "$exported" | tr '\n' ' '))"
