// Start-up steps shared by the program and the screenshot renderer, run after
// the application object exists and before any window is created.
#pragma once

// Makes the resources the program carries (the picture, the icon, the style sheet)
// readable. Safe to call more than once.
void LoadProgramResources();

// Applies the program's visual style "Iceberg Classico" (an error box tells
// when it is missing, and the default look stays), then sets the application
// title "Lexorda" and the program icon.
void PrepareApplication();
