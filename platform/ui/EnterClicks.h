// Enter on a focused button presses it, as Space does. Dialog buttons that
// are not the dialog's default (so that Enter in an edit box never closes
// the window) would otherwise do nothing on Enter.
#pragma once

class QAbstractButton;

void EnterClicks(QAbstractButton* button);
