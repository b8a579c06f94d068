// A named raised panel at a fixed place in its window, as the search and
// filter windows lay out their upper and lower halves.
#pragma once

class QFrame;
class QRect;
class QWidget;

QFrame* MakeRaisedPanel(QWidget* parent, const char* name, const QRect& geometry);
