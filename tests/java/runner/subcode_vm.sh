#!/bin/sh
# Stands in for a VM that reports a failed compile attempt of {Hello}{sum} with the sub-code
# SUBCODE on standard error, as the VERBOSE option does, after checking that VAMO_COMPILEOPT is
# EXPECT_OPT (status 3 otherwise); then runs the program.
if [ "$VAMO_COMPILEOPT" != "$EXPECT_OPT" ]; then
  echo "subcode_vm.sh: VAMO_COMPILEOPT is '$VAMO_COMPILEOPT', expected '$EXPECT_OPT'" >&2
  exit 3
fi
echo "Failed to compile {Hello}{sum}{(I)I} in pass 5 sub-code {$SUBCODE}" >&2
echo "Retry compilation at opt=3" >&2
exec "$@"
