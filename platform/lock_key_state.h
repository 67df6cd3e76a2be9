// The state of the keyboard's lock keys (Caps Lock, Num Lock, Scroll Lock).
#pragma once

#include <optional>

namespace keelmend::platform {

// Each key's state as the keyboard's indicators show it; empty for a key
// whose state the platform does not tell.
struct LockKeyState {
  std::optional<bool> capsLock;
  std::optional<bool> numLock;
  std::optional<bool> scrollLock;
};

// Reads the lock keys. On X11 (also XWayland) this is the keyboard's
// indicator state through the XKB extension, read over a connection of its
// own to the display named by DISPLAY. Without an X display (a Wayland
// session without XWayland, a text console, other systems) or when the
// keyboard has no such indicator, the key's state is empty.
LockKeyState ReadLockKeyState();

}  // namespace keelmend::platform
