#!/bin/sh
# Stands in for a VM whose compile history (the file VAMO_COMPILING names) shows HISTORY_RESULT
# ("0x1000" a compiled method, "0x(nil) Failed" a failed attempt) for {Hello}{sum}, and which
# prints VERBOSE_REPORT (when set) on standard error, then runs the program.
printf 'Compiling\t12:00:00{Hello}{sum} full \n%s\t12:00:00{Hello}{sum}\n\n' "$HISTORY_RESULT" > "$VAMO_COMPILING"
[ -n "$VERBOSE_REPORT" ] && echo "$VERBOSE_REPORT" >&2
exec "$@"
