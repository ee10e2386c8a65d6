#!/bin/sh
# Runs a command with an X display: the caller's, or a private virtual one.
# Tk needs a display even for photos that are never shown. VEK_PRELOAD (the
# sanitizer runtime and the C++ library, a list) is preloaded into the
# command alone, not the server.
if [ -n "${VEK_PRELOAD:-}" ]; then
  set -- env "LD_PRELOAD=$VEK_PRELOAD" "$@"
fi
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
exec xvfb-run -a -s "-nolisten tcp -screen 0 1024x768x24" "$@"
