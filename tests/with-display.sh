#!/bin/sh
# Runs a command with an X display: the caller's, or a private virtual one.
# Tk needs a display even for photos that are never shown.
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
exec xvfb-run -a -s "-nolisten tcp -screen 0 1024x768x24" "$@"
