#!/bin/sh
# Stands in for a VM that runs the program but prints one line more.
"$@"; rc=$?
echo "an extra line"
exit $rc
