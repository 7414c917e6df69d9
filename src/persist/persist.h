// Persistence: the settings and the game window they open.
#pragma once

// Sets the settings to their defaults, opens the game window as FullScreen says and
// derives the glow widths. A missing display ends the program with a clear message.
void LoadSettings();
// Opens (or reopens) the 1024 x 768 window or full-screen mode; alpha blending is selected
// and the glow renderer prepared afterwards. False when no window can be opened.
bool OpenGameWindow();
