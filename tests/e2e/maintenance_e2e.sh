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

. "$(dirname "$0")/e2e_session.sh"

# The dictionary: two entries.
make_dictionary 'DEU\tHUN\tLEIR\nHaus\th\xc3\xa1z\tf\xc5\x91n\xc3\xa9v\nStra\xc3\x9fe\tutca\t\n'
start_xvfb

start_lexorda
app_pid=$launched
main=$(window "Lexorda V2.0.0.0") || fail "the main window did not appear"
focus "$main"

# Műveletek > Adatkarbantartás: a click on the first item of the menu bar,
# then the keys.
click_menu "$main"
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
gone "Adatok Karbantart" || fail "the maintenance window did not close"

# Kilépés > Befejezés, and Yes (the default button) to the question.
focus "$main"
click_menu "$main"
keys Right Right Down Return
question=$(window "Program v") || fail "the exit question did not appear"
focus "$question"
keys Return

ended "$app_pid" || fail "the program did not end"
wait "$app_pid" || fail "the program ended with an error"
programs=

found=$("$bin/lexorda-admin" find "$work/Deu_Hun" --index DEU Zebra) || fail "lexorda-admin find"
echo "$found"
echo "$found" | grep -q "^Zebra	zebra" || fail "the entry is not in the table"
"$bin/lexorda-admin" check "$work/Deu_Hun" || fail "the table check found something"
echo "PASS"
