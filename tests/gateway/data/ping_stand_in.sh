#!/bin/sh
# Stands in for the system's ping: prints its arguments, then waits until the test lets it go on, so the
# test sees the first line while the program still runs.
echo "PING $*"
while [ ! -e "$OMBRELUX_PING_GO" ]; do sleep 0.01; done
echo "reply from $4" >&2
echo "done"
