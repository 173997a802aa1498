#!/bin/sh
# The shipped program carries no test control: none of its texts, none of its functions and none
# of its socket calls are in SHIPPED, while TEST (the same program with the control) has every one,
# so each mark below is known to stand for the control. Exit 77 (skipped) without binutils.
set -u
shipped="$1"
test_build="$2"
for t in strings nm; do
  command -v "$t" >/dev/null 2>&1 || { echo "no_test_control: $t not installed" >&2; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for b in shipped test_build; do
  eval "exe=\$$b"
  strings -a "$exe" > "$work/$b.strings" || exit 1
  nm -C "$exe" > "$work/$b.symbols" || exit 1
  nm -u "$exe" > "$work/$b.imports" || exit 1
done

status=0
# check KIND MARK: MARK (a fixed text; for imports a whole symbol name) is in the test build's
# KIND and not in the shipped program's.
check() {
  kind="$1"
  mark="$2"
  if [ "$kind" = imports ]; then set -- -E "[[:space:]]$mark(@|\$)"; else set -- -F -- "$mark"; fi
  if ! grep -q "$@" "$work/test_build.$kind"; then
    echo "ombrix-test has no $kind mark '$mark': the check no longer stands for the control" >&2
    status=1
  fi
  if grep -q "$@" "$work/shipped.$kind"; then
    echo "ombrix carries the test control: $kind holds '$mark'" >&2
    grep "$@" "$work/shipped.$kind" | head -3 >&2
    status=1
  fi
}

# Only texts the compiler keeps whole: a short text built into a std::string may be stored as
# immediate values in the code, where strings cannot find it.
check strings OMBRIX_TEST_CONTROL
check strings "test control listening"
check strings "test control: cannot listen"
check strings "path must begin with /"
check symbols install_test_control
check symbols start_test_control
check symbols serve_client
check imports listen
check imports accept4
exit $status
