/*
 * Opens its own connection to the default display, sends a synthetic press then release for each
 * letter to the given window, and flushes before closing.
 */
#include "x_keyboard.h"

#include <X11/Xlib.h>

#include <initializer_list>

bool typeOnServer(unsigned long window, const char *letters) {
  Display *d = XOpenDisplay(nullptr);
  if (!d) return false;
  for (const char *c = letters; *c; ++c) {
    const char name[2] = {*c, 0};
    for (int type : {KeyPress, KeyRelease}) {
      XKeyEvent e{};
      e.type = type;
      e.display = d;
      e.window = Window(window);
      e.root = DefaultRootWindow(d);
      e.time = CurrentTime;
      e.same_screen = True;
      e.keycode = XKeysymToKeycode(d, XStringToKeysym(name));
      XSendEvent(d, e.window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent *>(&e));
    }
  }
  // Without this sync the queued events could be lost when the connection closes.
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}
