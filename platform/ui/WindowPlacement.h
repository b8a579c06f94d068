// Where the program's fixed-size windows appear.
#pragma once

class QWidget;

// Moves the window so that its frame is centred on the available area of its
// screen. The frame is known once the window has a native window, so call this
// when the window is shown.
void CenterOnScreen(QWidget* window);
