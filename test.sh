#!/usr/bin/env bash
# Builds both targets and runs every test: cppcheck over the sources, then CTest under Wine
# (a throwaway prefix in the build folder) on a private Xvfb.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"

usage() {
    echo "Usage: ./test.sh"
    echo "  Installs what is missing, builds x86-64 and x86 with their tests, checks the sources"
    echo "  and the exes, and runs every test under Wine on a private Xvfb. It takes no options;"
    echo "  scripts/ctest.sh runs chosen tests of a build that is already there."
}
for argument in "$@"; do
    case $argument in
        -h | --help) usage; exit 0 ;;
        *) echo "test.sh: unknown argument: $argument" >&2; usage >&2; exit 2 ;;
    esac
done

install_missing
cd "$ROOT"
# Before this command takes the build folder and the prefix: two run.sh take turns on both.
attend "$ROOT/scripts/check-run-together.sh"
build x86_64 -DBRIMSTAD_TESTS=ON
build i686 -DBRIMSTAD_TESTS=ON

echo "== clang-format"
clang-format --dry-run --Werror src/*.cpp src/*.h src/ui/*.cpp src/ui/*.h tests/*.cpp tests/*.h \
    bench/*.cpp bench/*.h
echo "clang-format: clean"

echo "== cppcheck"
attend cppcheck --quiet --error-exitcode=1 --std=c++20 --language=c++ --platform=win64 \
    --enable=warning,style,performance,portability --inline-suppr --library=googletest \
    --suppress=missingIncludeSystem --suppress=unusedFunction --suppress=useStlAlgorithm \
    -I src -I res src tests
echo "cppcheck: clean"

# The shipped exes' PE protections and size; the program with a second compiler, and again
# elsewhere for the same bytes; the Windows CI workflow against GitHub's schema.
attend "$ROOT/scripts/check-pe.sh" build/x86_64/Brimstad.exe build/i686/Brimstad.exe
attend "$ROOT/scripts/check-clang.sh"
attend "$ROOT/scripts/check-reproducible.sh"
attend "$ROOT/scripts/check-workflow.sh"

start_test_session "$ROOT/build/x86_64"

# One architecture's suites through CTest, each GoogleTest program also writing its cases to XML
# for the summary at the end.
run_suites() { # preset
    local results="$ROOT/build/$1/test-results"
    rm -rf "$results" && mkdir -p "$results/cases"
    GTEST_OUTPUT="xml:$(winepath -w "$results/cases")\\" \
        attend ctest --preset "$1" --timeout 300 --output-junit "$results/suites.xml"
}

# "x86-64: 13 suites: 13 passed, 0 failed; 120 test cases: 118 passed, 0 failed, 2 skipped"
summary() { # preset label
    local results="$ROOT/build/$1/test-results"
    local suites cases
    suites=$(cat "$results/suites.xml" 2>/dev/null | count_cases)
    cases=$(cat "$results"/cases/*.xml 2>/dev/null | count_cases)
    read -r s_all s_failed _ <<<"$suites"
    read -r c_all c_failed c_skipped <<<"$cases"
    echo "$2: $s_all suites: $((s_all - s_failed)) passed, $s_failed failed;" \
        "$c_all test cases: $((c_all - c_failed - c_skipped)) passed, $c_failed failed, $c_skipped skipped"
}

# Reads JUnit XML (CTest's or GoogleTest's) and prints: cases, failed, skipped.
count_cases() {
    awk '/<testcase / { all++; current = all; if (/result="skipped"|status="notrun"|status="disabled"/) skipped++ }
         /<failure|<error / { if (current && !(current in failed)) { failed[current]; nfailed++ } }
         END { print all + 0, nfailed + 0, skipped + 0 }'
}

# Both architectures in that one prefix, one after the other: the 32-bit programs run on its
# WoW64 side. Both always run, so that a failure on one still shows the other's results.
status=0
# First the test kits for real Windows, made from these builds, unpacked and run under Wine's
# cmd: they must leave Wine's desktop running, and the end-to-end suite's Apply, which ends every
# explorer.exe as the program does, ends that desktop for the rest of the session.
attend "$ROOT/scripts/check-kits.sh" "$ROOT/build/x86_64" "$ROOT/build/i686" || status=1
# Signed releases with a throwaway certificate authority: release.sh, verify-release.sh, and the
# signed exes under check-pe.sh and Wine.
attend "$ROOT/scripts/check-signing.sh" "$ROOT/build/x86_64" "$ROOT/build/i686" || status=1
run_suites x86_64 || status=1
run_suites i686 || status=1
echo "== summary"
summary x86_64 x86-64
summary i686 x86
exit "$status"
