#!/usr/bin/env bash
# Runs one test command on an X server of its own: Xvfb picks a free display number itself
# (-displayfd), so that many of these can run at once, which `xvfb-run -a` cannot (two servers
# started together may both be handed the same number). The command's exit code is passed through;
# the server is ended by its pid however the command ends. Test support.
#   usage: xvfb_test.sh PROGRAM [ARGUMENT...]
# Listing a GoogleTest binary's tests needs no display, so that ctest's discovery runs it directly.
set -u

if [[ $# -lt 1 ]]; then
  echo "usage: $0 PROGRAM [ARGUMENT...]" >&2
  exit 2
fi
if [[ "${2:-}" == --gtest_list_tests ]]; then
  exec "$@"
fi

xvfb=$(command -v Xvfb) || {
  echo "xvfb_test.sh: Xvfb is not installed (Debian's xvfb package)" >&2
  exit 1
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/xvfb-test.XXXXXX") || exit 1
server=
stop_server() {
  if [[ -n "$server" ]]; then
    kill -TERM "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    server=
  fi
  rm -rf "$scratch"
}
trap stop_server EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# The server writes its display number to the pipe once it accepts connections; its own messages
# go to a log that is shown only when it does not start.
mkfifo "$scratch/ready"
"$xvfb" -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$scratch/ready" \
  </dev/null >"$scratch/xvfb.log" 2>&1 &
server=$!
number=
read -r -t 30 number <"$scratch/ready"
if [[ ! "$number" =~ ^[0-9]+$ ]]; then
  echo "xvfb_test.sh: Xvfb gave no display number within 30 s; its log:" >&2
  cat "$scratch/xvfb.log" >&2
  exit 1
fi

# The test's display only: no cookie of another server, no Wayland compositor.
env -u XAUTHORITY -u WAYLAND_DISPLAY DISPLAY=":$number" "$@"
