#!/usr/bin/env bash
# The shipped program as a user drives it: lexorda runs under a virtual X
# server in a temporary directory that holds a small dictionary; xdotool opens
# the maintenance window from the menu, inserts an entry by typing, posts it,
# leaves the window, ends the program through the menu and answers its
# question. lexorda-admin must then find the entry, and the table must pass
# its check.
#
# Usage: maintenance_e2e.sh BINDIR
# Exit 0 on success, 77 (skipped) when Xvfb or xdotool is missing.
set -uo pipefail

bin=$(cd "${1:?usage: maintenance_e2e.sh BINDIR}" && pwd)
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/install-deps.sh)"; exit 77; }
done

work=$(mktemp -d)
xvfb_pid=
app_pid=
finish() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The dictionary: two entries.
printf 'DEU\tHUN\tLEIR\nHaus\th\xc3\xa1z\tf\xc5\x91n\xc3\xa9v\nStra\xc3\x9fe\tutca\t\n' >"$work/words.tsv"
"$bin/lexorda-admin" create-dictionary "$work" --collation DEU:German --collation HUN:Hungarian >/dev/null \
  || fail "create-dictionary"
"$bin/lexorda-admin" import "$work/Deu_Hun" "$work/words.tsv" >/dev/null || fail "import"

# A virtual X server on a free display number, which it reports itself.
exec 5< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null & echo "pid $!"; wait)
read -r _ xvfb_pid <&5
read -r -t 20 display <&5 || fail "Xvfb did not start"
export DISPLAY=":$display"
unset QT_QPA_PLATFORM

# Waits for a visible window whose title contains the text; prints its id.
window() {
  local id
  for _ in $(seq 1 100); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
focus() { xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"; sleep 0.3; }
keys() { xdotool key --delay 80 "$@"; sleep 0.3; }

(cd "$work" && exec "$bin/lexorda") &
app_pid=$!
main=$(window "Lexorda V2.0.0.0") || fail "the main window did not appear"
focus "$main"

# Műveletek > Adatkarbantartás: a click on the first item of the menu bar,
# then the keys.
xdotool mousemove --window "$main" 35 10 click 1
sleep 0.5
keys Down Return
form2=$(window "Adatok Karbantart") || fail "the maintenance window did not appear"
focus "$form2"

# The exit button has the focus; Tab goes to the grid. Insert a new entry,
# type both terms (Tab moves between the grid's columns), post with Enter,
# go back past the first column to the exit button and press it.
keys Tab Insert
xdotool type --delay 80 "Zebra"; sleep 0.2
keys Tab
xdotool type --delay 80 "zebra"; sleep 0.2
keys Return
keys shift+Tab shift+Tab space
for _ in $(seq 1 50); do
  xdotool search --onlyvisible --name "Adatok Karbantart" >/dev/null 2>&1 || break
  sleep 0.1
done
xdotool search --onlyvisible --name "Adatok Karbantart" >/dev/null 2>&1 && fail "the maintenance window did not close"

# Kilépés > Befejezés, and Yes (the default button) to the question.
focus "$main"
xdotool mousemove --window "$main" 35 10 click 1
sleep 0.5
keys Right Right Down Return
question=$(window "Program v") || fail "the exit question did not appear"
focus "$question"
keys Return

for _ in $(seq 1 100); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "the program did not end"
wait "$app_pid" || fail "the program ended with an error"
app_pid=

found=$("$bin/lexorda-admin" find "$work/Deu_Hun" --index DEU Zebra) || fail "lexorda-admin find"
echo "$found"
echo "$found" | grep -q "^Zebra	zebra" || fail "the entry is not in the table"
"$bin/lexorda-admin" check "$work/Deu_Hun" || fail "the table check found something"
echo "PASS"
