# shellcheck shell=bash
# What the end-to-end scripts share; each sources it first:
#   . "$(dirname "$0")/e2e_session.sh"
# It takes the script's BINDIR argument into $bin, skips (exit 77) when Xvfb or
# xdotool is missing, makes the temporary directory $work and ends, at exit
# and also on failure, every started program and the X server and removes
# $work. The rest are helpers for the scripts' own paths.

bin=$(cd "${1:?usage: $(basename "$0") BINDIR}" && pwd)
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/install-deps.sh)"; exit 77; }
done

work=$(mktemp -d)
xvfb_pid=
programs=   # copies of lexorda still running; the script empties it once they have ended
finish() {
  for pid in $programs $xvfb_pid; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap finish EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Makes the dictionary Deu_Hun in $work from tab-separated entries, given as
# a printf format (the first line names the columns).
make_dictionary() {
  # shellcheck disable=SC2059
  printf "$1" >"$work/words.tsv"
  "$bin/lexorda-admin" create-dictionary "$work" --collation DEU:German --collation HUN:Hungarian >/dev/null \
    || fail "create-dictionary"
  "$bin/lexorda-admin" import "$work/Deu_Hun" "$work/words.tsv" >/dev/null || fail "import"
}

# A virtual X server on a free display number, which it reports itself.
start_xvfb() {
  exec 5< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null & echo "pid $!"; wait)
  read -r _ xvfb_pid <&5
  read -r -t 20 display <&5 || fail "Xvfb did not start"
  export DISPLAY=":$display"
  unset QT_QPA_PLATFORM
}

# Starts a copy of lexorda in $work; its process id goes to $launched.
start_lexorda() {
  (cd "$work" && exec "$bin/lexorda") &
  launched=$!
  programs="$programs $launched"
}

# Waits (up to 30 s: a loaded machine starts and ends programs slowly) until
# the process has ended.
ended() {
  for _ in $(seq 1 300); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  ! kill -0 "$1" 2>/dev/null
}

# Waits (up to $3 tenths of a second, 30 s if not given) for a visible window
# whose title matches the pattern $2, of the process $1 (of any process when
# $1 is empty); prints its id.
window_of() {
  local id
  for _ in $(seq 1 "${3:-300}"); do
    if [ -n "$1" ]; then
      id=$(xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null | head -n 1)
    else
      id=$(xdotool search --onlyvisible --name "$2" 2>/dev/null | head -n 1)
    fi
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
# Waits for a visible window whose title contains the text; prints its id.
window() { window_of "" "$1"; }
# Waits (up to 15 s) until no visible window has the title.
gone() {
  for _ in $(seq 1 150); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}
focus() { xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"; sleep 0.3; }
keys() { xdotool key --delay 80 "$@"; sleep 0.3; }
# Opens the menu bar's first item ("Műveletek") with a click (no window
# manager: no frame, so the point is in the window's client area).
click_menu() { xdotool mousemove --window "$1" 35 10 click 1; sleep 0.5; }
