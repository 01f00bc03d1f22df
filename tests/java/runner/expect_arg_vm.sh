#!/bin/sh
# Stands in for a VM that checks the word it was given: its first argument must equal EXPECT_ARG
# (status 3 otherwise); the rest of its arguments then run the program.
if [ "$1" != "$EXPECT_ARG" ]; then
  echo "expect_arg_vm.sh: got '$1', expected '$EXPECT_ARG'" >&2
  exit 3
fi
shift
exec "$@"
