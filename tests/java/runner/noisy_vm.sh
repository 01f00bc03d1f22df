#!/bin/sh
# Stands in for a VM that runs the program but writes one line more on standard error.
"$@"; rc=$?
echo "a line on stderr" >&2
exit $rc
