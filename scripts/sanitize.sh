#!/usr/bin/env bash
# Builds and runs the sanitizer suites with clang, each in its own build folder:
#   asan       build-asan/: AddressSanitizer and UndefinedBehaviorSanitizer, stopping at the first
#              error (leaks included), over the whole test suite
#   asan-core  the same over the DSP and plug-in tests only (what CI runs)
#   fuzz       build-asan/ as well: each libFuzzer target replays its committed corpus and fuzzes on
#              for FUZZ_SECONDS (default 20)
#   tsan       build-tsan/: ThreadSanitizer over the tests that run audio while another thread works,
#              and those of the thread-safety suite
#   tsan-core  the same over the plug-in's tests of them only, leaving out the editor's (what CI runs)
# With no arguments it runs asan, fuzz and tsan:
#   scripts/sanitize.sh [asan|asan-core] [fuzz] [tsan|tsan-core]
#
# Each test executable runs as one process, so the sound library is built once per executable
# rather than once per test as under ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

steps=("$@")
((${#steps[@]} > 0)) || steps=(asan fuzz tsan)
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-20}
suppressions="$PWD/tests/sanitizers"

export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp"

# The editor and host tests open windows, so the suites run under a display.
display() {
    if [[ -z "${DISPLAY:-}" ]]; then
        xvfb-run -a "$@"
    else
        "$@"
    fi
}

configure() {
    local dir=$1
    shift
    CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG" \
        -DTINDRAL_BUILD_BENCH=OFF "$@"
}

# Runs test executables one after another with the tests' own home folder.
run_tests() {
    local dir=$1
    shift
    for test in "$@"; do
        echo "== $dir/tests/$test"
        HOME="$PWD/$dir/tests/home" display "$dir/tests/$test" --gtest_brief=1
    done
}

configure_asan() {
    configure build-asan -DTINDRAL_SANITIZE=address,undefined -DTINDRAL_FUZZ=ON "-DTINDRAL_FUZZ_SECONDS=$fuzz_seconds"
}

for step in "${steps[@]}"; do
    case "$step" in
        asan)
            configure_asan
            cmake --build build-asan --parallel "$jobs" --target tindral_dsp_tests tindral_plugin_tests \
                tindral_render_tests tindral_ui_tests tindral_host_tests
            run_tests build-asan tindral_dsp_tests tindral_plugin_tests tindral_render_tests tindral_ui_tests tindral_host_tests
            ;;
        asan-core)
            configure_asan
            cmake --build build-asan --parallel "$jobs" --target tindral_dsp_tests tindral_plugin_tests
            run_tests build-asan tindral_dsp_tests tindral_plugin_tests
            ;;
        fuzz)
            configure_asan
            cmake --build build-asan --parallel "$jobs" --target fuzz_state fuzz_user_preset fuzz_settings \
                fuzz_import fuzz_midi_file fuzz_render_args fuzz_engine
            display ctest --test-dir build-asan --output-on-failure --timeout $((fuzz_seconds + 600)) -L fuzz
            ;;
        tsan | tsan-core)
            suites=(tindral_plugin_tests)
            [[ "$step" == tsan-core ]] || suites+=(tindral_ui_tests)
            configure build-tsan -DTINDRAL_SANITIZE=thread
            cmake --build build-tsan --parallel "$jobs" --target "${suites[@]}"
            for test in "${suites[@]}"; do
                echo "== build-tsan/tests/$test"
                HOME="$PWD/build-tsan/tests/home" display "build-tsan/tests/$test" --gtest_brief=1 \
                    --gtest_filter='*WhileAudioRuns*:ThreadSafetyTest.*:MessageThreadTick.*'
            done
            ;;
        *)
            echo "Unknown step '$step': use asan, asan-core, fuzz, tsan or tsan-core." >&2
            exit 2
            ;;
    esac
done
