#!/usr/bin/env bash
# Runs the tests whose code under test uses threads of its own in a ThreadSanitizer build
# (argument: its build directory): the test-run upload, the tool server's calls, utest and
# the background update check. Any report of a data race fails the run.
set -euo pipefail
build=${1:-build-tsan}
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
status=0
run() {
  local exe=$1 filter=$2
  echo "== $exe --gtest_filter=$filter"
  (cd "$build/tests" && "./$exe" --gtest_filter="$filter" --gtest_brief=1) || status=1
}
# Left out: a test that measures the process's peak memory (ThreadSanitizer's shadow memory
# is part of it), and the tests that interrupt a child process (ThreadSanitizer delivers a
# signal only where the program next calls into it, so a child waiting in a system call
# answers late or not at all).
run trevok_client_tests '*:-*KeepsMemoryNearIt'
run trevok_mcp_tests '*'
run trevok_cli_tests 'Utest*:*Process*:*Sync*:-*Interrupt*:*Signal*'
run trevok_update_tests '*BackgroundCheck*'
exit $status
