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

. "$(dirname "$0")/e2e_session.sh"

make_dictionary 'DEU\tHUN\tLEIR\nHaus\th\xc3\xa1z\tf\xc5\x91n\xc3\xa9v\nStra\xc3\x9fe\tutca\t\n'
start_xvfb

# Without a window manager the windows of both programs lie on top of one
# another: the one to act on is raised before the pointer goes to it.
raise() { xdotool windowraise "$1"; focus "$1"; }

# Starts a copy of the program and opens its maintenance window from the
# menu; prints "main-window maintenance-window".
start_program() {
  local pid=$1 main form2
  main=$(window_of "$pid" "Lexorda V2.0.0.0") || return 1
  raise "$main"
  click_menu "$main"
  keys Down Return
  form2=$(window_of "$pid" "Adatok Karbantart") || return 1
  echo "$main $form2"
}

# Ends a copy of the program through its menu, answering Yes.
end_program() {
  local pid=$1 main=$2 question
  raise "$main"
  click_menu "$main"
  keys Right Right Down Return
  question=$(window_of "$pid" "Program v") || return 1
  raise "$question"
  keys Return
  ended "$pid"
}

start_lexorda
pid_a=$launched
read -r main_a form_a < <(start_program "$pid_a") || fail "the first program's maintenance window did not open"
[ -n "${form_a:-}" ] || fail "the first program's maintenance window did not open"
raise "$form_a"
# The grid stands on "Haus" (German order); its Hungarian term is changed.
keys Tab Right
xdotool type --delay 80 "kunyho"; sleep 0.3

start_lexorda
pid_b=$launched
read -r main_b form_b < <(start_program "$pid_b") || fail "the second program's maintenance window did not open"
[ -n "${form_b:-}" ] || fail "the second program's maintenance window did not open"
raise "$form_b"
keys Tab
started=$(date +%s)
xdotool type --delay 80 "H"
# The second program waits for the lock, then reports it in the error box
# (captioned with the application title).
box=$(window_of "$pid_b" "^Lexorda$" 400) || fail "the second program showed no error box"
waited=$(( $(date +%s) - started ))
echo "the error box came after $waited s"
[ "$waited" -ge 15 ] || fail "the error box came before the locking time-out ($waited s)"
raise "$box"
keys Return
sleep 0.5

# The first program posts its change.
raise "$form_a"
keys Return
sleep 0.5

# Now the second program gets the entry, as stored, and changes its German term.
raise "$form_b"
xdotool type --delay 80 "Huette"; sleep 0.2
keys Return
sleep 0.5

found=$("$bin/lexorda-admin" find "$work/Deu_Hun" --index DEU Huette)
echo "$found"
echo "$found" | grep -q "^Huette	kunyho	" || fail "one program's change was lost"

for program in "$pid_a $main_a" "$pid_b $main_b"; do
  # shellcheck disable=SC2086
  set -- $program
  form=$(window_of "$1" "Adatok Karbantart" 1) && { raise "$form"; keys shift+Tab shift+Tab space; }
  end_program "$1" "$2" || fail "program $1 did not end"
done
programs=
"$bin/lexorda-admin" check "$work/Deu_Hun" || fail "the table check found something"
echo "PASS"
