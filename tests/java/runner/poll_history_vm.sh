#!/bin/sh
# Stands in for a VM whose compile history (the file VAMO_COMPILING names) shows {Hello}{sum}
# compiled, the polling profiler asking for its recompilation, and then RECOMPILE_RESULT ("0x2000"
# compiled again, "0x(nil) Failed" a failed attempt) for it; then runs the program.
printf '0x1000  \t{Hello}{sum}\n\nPOLL:  3 hits for: {Hello}{sum}.(I)I : recompiling\n%s\t{Hello}{sum}\n\n' \
  "$RECOMPILE_RESULT" > "$VAMO_COMPILING"
exec "$@"
