#!/bin/sh
# Stands in for a VM that prints a line too many on its FAIL_ON_RUN-th run (runs counted per runner
# process in RUNS_DIR), after running the program.
count="$RUNS_DIR/runs.$PPID"
n=$(( $(cat "$count" 2>/dev/null || echo 0) + 1 ))
echo "$n" > "$count"
"$@"
rc=$?
[ "$n" = "$FAIL_ON_RUN" ] && echo "an extra line"
exit $rc
