/*
 * Reads the Caps Lock, Num Lock and Scroll Lock indicators through the X server's XKB extension
 * when built with it; otherwise the state keeps its defaults. The display connection is opened
 * once on first use and then kept, so each later call only queries the three indicators.
 */
#include "platform/lock_key_state.h"

#include <cstdlib>

#if defined(KEELMEND_HAVE_XKB)
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#endif

namespace keelmend::platform {

#if defined(KEELMEND_HAVE_XKB)
namespace {

// One connection for the program's life, opened on first use; null when no
// display can be opened or it lacks the XKB extension.
Display* KeyboardDisplay() {
  static Display* const display = []() -> Display* {
    const char* name = std::getenv("DISPLAY");
    // With no DISPLAY set, no connection is tried and the states stay at their defaults.
    if (name == nullptr || *name == '\0') return nullptr;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    int reason = 0;
    Display* d = XkbOpenDisplay(nullptr, nullptr, nullptr, &major, &minor, &reason);
    return reason == XkbOD_Success ? d : nullptr;
  }();
  return display;
}

std::optional<bool> NamedIndicator(Display* display, const char* name) {
  // With only_if_exists set to True, a name the server has never interned gives None instead of a
  // new atom, and that indicator is left unknown.
  const Atom atom = XInternAtom(display, name, True);
  if (atom == None) return std::nullopt;
  Bool on = False;
  if (!XkbGetNamedIndicator(display, atom, nullptr, &on, nullptr, nullptr)) return std::nullopt;
  return on == True;
}

}  // namespace

LockKeyState ReadLockKeyState() {
  LockKeyState state;
  Display* display = KeyboardDisplay();
  if (display == nullptr) return state;
  state.capsLock = NamedIndicator(display, "Caps Lock");
  state.numLock = NamedIndicator(display, "Num Lock");
  state.scrollLock = NamedIndicator(display, "Scroll Lock");
  return state;
}

#else

LockKeyState ReadLockKeyState() { return {}; }

#endif

}  // namespace keelmend::platform
