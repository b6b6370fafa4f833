#pragma once

#include <cstdint>

#include "platform/ui/Geometry.h"

namespace ui {

// An input event as the window system hands it to a window
// (Window::sendEvent). Plain value; any thread, delivered on the main one.
struct Event {
  enum class Type {
    pointerDown,
    pointerDragged,  // the pointer moves with the button held
    pointerUp,
    scrollWheel,     // a wheel turn or a two-finger scroll
    keyDown,
  };
  enum Modifier : unsigned { none = 0, shift = 1, control = 2, alt = 4 };

  Type type = Type::pointerDown;
  // Pointer events: where the pointer is, in the receiving view's
  // coordinates (the window's when sent to the window).
  Point location;
  // pointerDown: 1 for a click, 2 for a double click, ...
  int clickCount = 1;
  // scrollWheel: points to scroll by; positive moves the content up/left
  // (shows what lies further down/right).
  double deltaX = 0;
  double deltaY = 0;
  // keyDown: the key's character, lower case for letters ('c'); 0 for a key
  // without one.
  char32_t character = 0;
  unsigned modifiers = none;

  static Event pointer(Type type, Point location, int clickCount = 1) {
    Event event;
    event.type = type;
    event.location = location;
    event.clickCount = clickCount;
    return event;
  }
  static Event wheel(Point location, double deltaX, double deltaY) {
    Event event;
    event.type = Type::scrollWheel;
    event.location = location;
    event.deltaX = deltaX;
    event.deltaY = deltaY;
    return event;
  }
  static Event key(char32_t character, unsigned modifiers = none) {
    Event event;
    event.type = Type::keyDown;
    event.character = character;
    event.modifiers = modifiers;
    return event;
  }
};

}  // namespace ui
