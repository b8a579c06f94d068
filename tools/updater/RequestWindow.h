// The small window that shows a user what the dictionary asked for.
#pragma once

#include <string>
#include <vector>

// True when windows can be shown: a display is named and Qt is not told to
// draw offscreen.
bool DisplayAvailable();

// Shows the request's texts until the user closes the window. Needs a
// QApplication.
void ShowRequestWindow(const std::vector<std::string>& texts);
