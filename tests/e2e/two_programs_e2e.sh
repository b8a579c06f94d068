#!/usr/bin/env bash
# Two copies of the shipped program edit the same dictionary under a virtual
# X server, driven by xdotool. The first starts changing the entry "Haus" in
# its maintenance window; the second, trying to change the same entry, waits
# for the record lock (the program's 20-second locking time-out) and shows the
# engine's "being edited" error in the error box. Once the first has posted,
# the second changes the entry after all, starting from the stored record, so
# both changes are kept: lexorda-admin must find the entry with the first
# program's Hungarian term and the second program's German one.
#
# Usage: two_programs_e2e.sh BINDIR
# Exit 0 on success, 77 (skipped) when Xvfb or xdotool is missing.
set -uo pipefail

bin=$(cd "${1:?usage: two_programs_e2e.sh BINDIR}" && pwd)
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/install-deps.sh)"; exit 77; }
done

work=$(mktemp -d)
xvfb_pid=
pid_a=
pid_b=
finish() {
  for pid in $pid_a $pid_b $xvfb_pid; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap finish EXIT
fail() { echo "FAIL: $*"; exit 1; }

printf 'DEU\tHUN\tLEIR\nHaus\th\xc3\xa1z\tf\xc5\x91n\xc3\xa9v\nStra\xc3\x9fe\tutca\t\n' >"$work/words.tsv"
"$bin/lexorda-admin" create-dictionary "$work" --collation DEU:German --collation HUN:Hungarian >/dev/null \
  || fail "create-dictionary"
"$bin/lexorda-admin" import "$work/Deu_Hun" "$work/words.tsv" >/dev/null || fail "import"

exec 5< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null & echo "pid $!"; wait)
read -r _ xvfb_pid <&5
read -r -t 20 display <&5 || fail "Xvfb did not start"
export DISPLAY=":$display"
unset QT_QPA_PLATFORM

# Waits (up to $3 tenths of a second) for a visible window of the process
# whose title matches the pattern; prints its id.
window() {
  local id
  for _ in $(seq 1 "${3:-100}"); do
    id=$(xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
# Without a window manager the windows of both programs lie on top of one
# another: the one to act on is raised before the pointer goes to it.
focus() { xdotool windowraise "$1"; xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"; sleep 0.3; }
keys() { xdotool key --delay 80 "$@"; sleep 0.3; }

# Starts a copy of the program and opens its maintenance window from the
# menu; prints "main-window maintenance-window".
start_program() {
  local pid=$1 main form2
  main=$(window "$pid" "Lexorda V2.0.0.0") || return 1
  focus "$main"
  xdotool mousemove --window "$main" 35 10 click 1
  sleep 0.5
  keys Down Return
  form2=$(window "$pid" "Adatok Karbantart") || return 1
  echo "$main $form2"
}

# Ends a copy of the program through its menu, answering Yes.
end_program() {
  local pid=$1 main=$2 question
  focus "$main"
  xdotool mousemove --window "$main" 35 10 click 1
  sleep 0.5
  keys Right Right Down Return
  question=$(window "$pid" "Program v") || return 1
  focus "$question"
  keys Return
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  ! kill -0 "$pid" 2>/dev/null
}

(cd "$work" && exec "$bin/lexorda") &
pid_a=$!
read -r main_a form_a < <(start_program "$pid_a") || fail "the first program's maintenance window did not open"
[ -n "${form_a:-}" ] || fail "the first program's maintenance window did not open"
focus "$form_a"
# The grid stands on "Haus" (German order); its Hungarian term is changed.
keys Tab Right
xdotool type --delay 80 "kunyho"; sleep 0.3

(cd "$work" && exec "$bin/lexorda") &
pid_b=$!
read -r main_b form_b < <(start_program "$pid_b") || fail "the second program's maintenance window did not open"
[ -n "${form_b:-}" ] || fail "the second program's maintenance window did not open"
focus "$form_b"
keys Tab
started=$(date +%s)
xdotool type --delay 80 "H"
# The second program waits for the lock, then reports it in the error box
# (captioned with the application title).
box=$(window "$pid_b" "^Lexorda$" 400) || fail "the second program showed no error box"
waited=$(( $(date +%s) - started ))
echo "the error box came after $waited s"
[ "$waited" -ge 15 ] || fail "the error box came before the locking time-out ($waited s)"
focus "$box"
keys Return
sleep 0.5

# The first program posts its change.
focus "$form_a"
keys Return
sleep 0.5

# Now the second program gets the entry, as stored, and changes its German term.
focus "$form_b"
xdotool type --delay 80 "Huette"; sleep 0.2
keys Return
sleep 0.5

found=$("$bin/lexorda-admin" find "$work/Deu_Hun" --index DEU Huette)
echo "$found"
echo "$found" | grep -q "^Huette	kunyho	" || fail "one program's change was lost"

for program in "$pid_a $main_a" "$pid_b $main_b"; do
  # shellcheck disable=SC2086
  set -- $program
  form=$(window "$1" "Adatok Karbantart" 1) && { focus "$form"; keys shift+Tab shift+Tab space; }
  end_program "$1" "$2" || fail "program $1 did not end"
done
pid_a=
pid_b=
"$bin/lexorda-admin" check "$work/Deu_Hun" || fail "the table check found something"
echo "PASS"
