#!/usr/bin/env bash
# Started by WebKitWebDriver in place of the app: runs the real binary and keeps its
# process id, output and exit status in the case's folder for the checks.
"$QUORVEL_BIN" "$@" >"$QUORVEL_CASE/app.out" 2>"$QUORVEL_CASE/app.err" &
app=$!
echo "$app" >"$QUORVEL_CASE/pid"
wait "$app"
echo $? >"$QUORVEL_CASE/status.tmp" && mv "$QUORVEL_CASE/status.tmp" "$QUORVEL_CASE/status"
