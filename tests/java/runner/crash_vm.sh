#!/bin/sh
# Stands in for a VM that prints the right text, then dies of a signal.
"$@"
kill -SEGV $$
