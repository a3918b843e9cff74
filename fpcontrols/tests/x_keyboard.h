// Typing through the X server, as a keyboard would (tests on Xvfb).
#pragma once

// Sends key presses and releases of `letters` (a to z) to window `window`;
// false when the display cannot be opened.
bool typeOnServer(unsigned long window, const char *letters);
