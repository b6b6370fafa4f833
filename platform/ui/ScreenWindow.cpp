#include "platform/ui/ScreenWindow.h"

#include <SDL.h>
#include <cairo.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/dispatch/MainRunLoop.h"
#include "platform/dispatch/Thread.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Display.h"
#include "platform/ui/Event.h"
#include "platform/ui/FrameConsumer.h"
#include "platform/ui/Window.h"

namespace ui {
namespace {

// Points a wheel notch scrolls by.
constexpr double kPointsPerNotch = 40;

// The window system's clipboard (on X11 served by this process while it runs).
class SDLClipboard final : public Clipboard {
 public:
  std::optional<std::string> text() const override {
    if (!SDL_HasClipboardText()) return std::nullopt;
    char* text = SDL_GetClipboardText();
    if (!text) return std::nullopt;
    std::string result(text);
    SDL_free(text);
    return result;
  }
  bool setText(const std::string& text) override {
    if (SDL_SetClipboardText(text.c_str()) == 0) return true;
    std::fprintf(stderr, "clipboard: the window system refused the text: %s\n", SDL_GetError());
    return false;
  }
};

unsigned modifiersOf(Uint16 mod) {
  unsigned modifiers = Event::none;
  if (mod & KMOD_CTRL) modifiers |= Event::control;
  if (mod & KMOD_SHIFT) modifiers |= Event::shift;
  if (mod & KMOD_ALT) modifiers |= Event::alt;
  return modifiers;
}

}  // namespace

class ScreenWindow::Surface final : public FrameConsumer {
 public:
  Surface(SDL_Window* window, Uint32 wakeEvent) : window_(window), wakeEvent_(wakeEvent) {}

  // Main thread.
  void present(const Bitmap& frame) override {
    lastFrame_ = frame;
    show();
  }

  // Main thread: serves the window system's events until `until` or a wake.
  void wait(dispatch::Clock::time_point until) {
    SDL_Event event;
    bool got;
    if (until == dispatch::Clock::time_point::max()) {
      got = SDL_WaitEvent(&event) == 1;
    } else {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - dispatch::Clock::now()).count();
      got = SDL_WaitEventTimeout(&event, static_cast<int>(std::clamp<long long>(left, 0, INT_MAX))) == 1;
    }
    if (!got) return;
    handle(event);
    // What came meanwhile, without waiting.
    while (SDL_PollEvent(&event)) handle(event);
  }

  // Any thread. Coalesced: one wake event in the queue at a time.
  void wake() {
    std::lock_guard lock(wakeMutex_);
    if (!open_ || wakePending_.exchange(true)) return;
    SDL_Event event{};
    event.type = wakeEvent_;
    if (SDL_PushEvent(&event) != 1) wakePending_ = false;
  }

  // Main thread: no wake reaches SDL after this.
  void close() {
    std::lock_guard lock(wakeMutex_);
    open_ = false;
  }

  SDL_Window* window() const { return window_; }

 private:
  // Copies the last frame into the window's surface, the part that fits
  // (a resize may be on its way to the tree).
  void show() {
    if (!lastFrame_) return;
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    if (!target) return;
    cairo_surface_t* source = lastFrame_->surface();
    cairo_surface_flush(source);
    const int width = std::min(lastFrame_->width(), target->w);
    const int height = std::min(lastFrame_->height(), target->h);
    if (width <= 0 || height <= 0) return;
    if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
    // cairo's ARGB32 is a native-endian 32-bit word, as SDL's ARGB8888.
    SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_ARGB8888, cairo_image_surface_get_data(source),
                      cairo_image_surface_get_stride(source), target->format->format, target->pixels, target->pitch);
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    SDL_UpdateWindowSurface(window_);
  }

  void handle(const SDL_Event& event) {
    if (event.type == wakeEvent_) {
      wakePending_ = false;
      return;
    }
    auto window = Window::keyWindow();
    switch (event.type) {
      case SDL_QUIT:
        // As SIGTERM: script is told, the loop stops, a stuck teardown is cut short.
        ::kill(::getpid(), SIGTERM);
        return;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          if (window) {
            window->setFrame(Rect(Point{0, 0}, Size{double(event.window.data1), double(event.window.data2)}));
            window->setNeedsLayout();
          }
          show();
        } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
          show();
        }
        return;
      default:
        break;
    }
    if (!window) return;
    switch (event.type) {
      case SDL_MOUSEBUTTONDOWN:
        if (event.button.button != SDL_BUTTON_LEFT) return;
        window->sendEvent(Event::pointer(Event::Type::pointerDown, Point{double(event.button.x), double(event.button.y)},
                                         std::max<int>(1, event.button.clicks)));
        return;
      case SDL_MOUSEBUTTONUP:
        if (event.button.button != SDL_BUTTON_LEFT) return;
        window->sendEvent(Event::pointer(Event::Type::pointerUp, Point{double(event.button.x), double(event.button.y)},
                                         std::max<int>(1, event.button.clicks)));
        return;
      case SDL_MOUSEMOTION:
        if (!(event.motion.state & SDL_BUTTON_LMASK)) return;
        window->sendEvent(
            Event::pointer(Event::Type::pointerDragged, Point{double(event.motion.x), double(event.motion.y)}));
        return;
      case SDL_MOUSEWHEEL: {
        double dx = event.wheel.preciseX * kPointsPerNotch;
        double dy = event.wheel.preciseY * kPointsPerNotch;
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
          dx = -dx;
          dy = -dy;
        }
        // SDL's positive y turns the wheel away (shows what lies above).
        window->sendEvent(Event::wheel(Point{double(event.wheel.mouseX), double(event.wheel.mouseY)}, dx, -dy));
        return;
      }
      case SDL_KEYDOWN: {
        const SDL_Keycode key = event.key.keysym.sym;
        const char32_t character = key > 0 && key < 0x7f && key >= 0x20 ? char32_t(key) : 0;
        window->sendEvent(Event::key(character, modifiersOf(event.key.keysym.mod)));
        return;
      }
      default:
        return;
    }
  }

  SDL_Window* const window_;
  const Uint32 wakeEvent_;
  std::optional<Bitmap> lastFrame_;
  std::mutex wakeMutex_;
  bool open_ = true;
  std::atomic<bool> wakePending_{false};
};

std::shared_ptr<ScreenWindow> ScreenWindow::open(const std::string& title, Size size) {
  VELMO_ASSERT_MAIN_THREAD();
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!(x11 && *x11) && !(wayland && *wayland)) return nullptr;
  // SIGINT and SIGTERM stay the app's own.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The first click on a window that is not focused is a click too.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "window: the display cannot be used (%s); running without a window\n", SDL_GetError());
    return nullptr;
  }
  const Uint32 wakeEvent = SDL_RegisterEvents(1);
  SDL_Window* window =
      wakeEvent == Uint32(-1)
          ? nullptr
          : SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, int(size.width),
                             int(size.height), SDL_WINDOW_RESIZABLE);
  if (!window) {
    std::fprintf(stderr, "window: cannot open a window (%s); running without a window\n", SDL_GetError());
    return nullptr;
  }
  return std::shared_ptr<ScreenWindow>(new ScreenWindow(std::make_shared<Surface>(window, wakeEvent)));
}

ScreenWindow::ScreenWindow(std::shared_ptr<Surface> surface) : surface_(std::move(surface)) {
  Display::shared().addConsumer(surface_);
  Clipboard::setGeneral(std::make_shared<SDLClipboard>());
  auto surface_ptr = surface_;
  dispatch::MainRunLoop::shared().setExternalWait(std::make_shared<dispatch::MainRunLoop::ExternalWait>(
      dispatch::MainRunLoop::ExternalWait{[surface_ptr](dispatch::Clock::time_point until) { surface_ptr->wait(until); },
                                          [surface_ptr] { surface_ptr->wake(); }}));
}

ScreenWindow::~ScreenWindow() {
  VELMO_ASSERT_MAIN_THREAD();
  dispatch::MainRunLoop::shared().setExternalWait(nullptr);
  surface_->close();
  Display::shared().removeConsumer(surface_);
  Clipboard::setGeneral(nullptr);
  SDL_DestroyWindow(surface_->window());
  // SDL stays initialised until the process ends: quitting unloads the
  // window system's libraries it opened (X11, D-Bus) while what they
  // registered for the exit of the process still points into them.
}

}  // namespace ui
