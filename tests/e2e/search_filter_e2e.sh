#!/usr/bin/env bash
# A user's whole path through the shipped program under a virtual X server:
# lexorda runs in a temporary directory that holds a small dictionary. The
# user sets the filter "Német >= 'M'" in the filter window, opens the German
# search from the menu by keyboard and types "H": without the filter that
# lands on "Haus", with it on "Straße", the first entry the filter lets
# through. Closing the search and deleting the current entry in the
# maintenance window shows which entry was landed on; the program then ends
# through the menu. It must exit 0, "Straße" alone must be gone, and the table
# must pass its check.
#
# Usage: search_filter_e2e.sh BINDIR
# Exit 0 on success, 77 (skipped) when Xvfb or xdotool is missing.
set -uo pipefail

. "$(dirname "$0")/e2e_session.sh"

# The dictionary: four entries.
make_dictionary 'DEU\tHUN\tLEIR\nApfel\talma\t\nHaus\th\xc3\xa1z\tf\xc5\x91n\xc3\xa9v\nStra\xc3\x9fe\tutca\t\nZebra\tzebra\t\n'
start_xvfb

# A click at a point of a window's client area (no window manager: no frame).
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.3; }
# The menu by keyboard: Alt selects the menu bar's first item ("Műveletek"),
# Right moves to the next one, Down opens it with its first item selected.
menu() {
  focus "$main"
  keys alt
  keys "$@"
}

start_lexorda
app_pid=$launched
main=$(window "Lexorda V2.0.0.0") || fail "the main window did not appear"

# Műveletek > Szűrés (Down opens the menu on "Adatkarbantartás"; the
# separators are passed over). Row 1: the column list's first item ("Német"), the
# operator list's fifth (">="), the value "M"; then "Bekapcsolva" and
# "Beállít", and "Befejezés".
menu Down Down Down Return
filter=$(window "Megjelen") || fail "the filter window did not appear"
focus "$filter"
click "$filter" 60 60          # ComboBox1
keys Down Tab                  # "Német"
keys Down Down Down Down Down Tab   # ">="
xdotool type --delay 80 "M"; sleep 0.2
keys Tab
click "$filter" 420 143        # RadioButton1 "Bekapcsolva"
click "$filter" 50 20          # BitBtn2 "Beállít"
xdotool search --onlyvisible --name "Szűrő beállítása" >/dev/null 2>&1 && fail "the filter was refused"
click "$filter" 480 20         # BitBtn1 "Befejezés"
gone "Megjelen" || fail "the filter window did not close"

# Műveletek > Keresés > Német. The exit button comes first in the tab order:
# Tab goes to the edit box. Type "H", go back to "Befejezés" and press it.
menu Down Down Right Return
search=$(window "Német kifejezés") || fail "the German search did not appear"
focus "$search"
keys Tab
xdotool type --delay 80 "H"; sleep 0.3
keys shift+Tab space
gone "Német kifejezés" || fail "the search window did not close"

# Műveletek > Adatkarbantartás: the grid shows the current entry; Ctrl+Del
# deletes it after the question, answered Yes (the default button).
menu Down Return
form2=$(window "Adatok Karbantart") || fail "the maintenance window did not appear"
focus "$form2"
keys Tab ctrl+Delete
question=$(window "Törlés") || fail "the delete question did not appear"
focus "$question"
keys Return
gone "Törlés" || fail "the delete question did not close"
focus "$form2"
keys shift+Tab space
gone "Adatok Karbantart" || fail "the maintenance window did not close"

# Kilépés > Befejezés, and Yes to the question.
menu Right Right Down Return
question=$(window "Program v") || fail "the exit question did not appear"
focus "$question"
keys Return

ended "$app_pid" || fail "the program did not end"
wait "$app_pid" || fail "the program ended with an error"
programs=

entries=$("$bin/lexorda-admin" dump "$work/Deu_Hun" --index DEU | cut -f1 | tail -n +2 | tr '\n' ' ')
echo "entries left: $entries"
[ "$entries" = "Apfel Haus Zebra " ] || fail "the search did not land on Straße (entries left: $entries)"
"$bin/lexorda-admin" check "$work/Deu_Hun" || fail "the table check found something"
echo "PASS"
