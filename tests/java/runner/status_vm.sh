#!/bin/sh
# Stands in for a VM that prints the right text but exits with another status.
"$@" || true
exit 0
