// The desktop backend on SDL2. The set display mode is shown on an SdlScreen: a borderless
// full-screen window on the monitor holding the pointer (or a plain window with
// TESSALY_WINDOWED=1; Alt+Enter switches), scaled by the largest whole factor in real pixels,
// centred on black, nearest-neighbour, and paced to the monitor's refreshes at any rate of
// 59 Hz or more, on a steady 60 Hz clock otherwise. A video driver that shows nothing counts as
// no display unless SDL_VIDEODRIVER asked for it.
#include "platform/sdl/sdl_backend.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/portable/backend_calls.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_screen.h"
#include "platform/sdl/sdl_trace.h"

namespace {

// A window that has not been activated this long after it was shown is reported on stderr.
constexpr Uint32 kActivationWarningMs = 5000;
// A window manager may take the focus away for a moment while the window switches between full
// screen and a window; a loss this soon after Alt+Enter does not make the intro inactive.
constexpr Uint32 kSwitchFocusGraceMs = 1000;

// SDL's video drivers that put nothing on a screen.
bool ShowsNothing(const char* driver) {
  return driver != nullptr &&
         (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// Whether SDL_VIDEODRIVER (one name or a comma-separated list) names `driver`.
bool VideoDriverRequested(const char* driver) {
  const char* list = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  if (list == nullptr || driver == nullptr) return false;
  const std::size_t length = std::strlen(driver);
  for (const char* name = list;;) {
    const char* end = std::strchr(name, ',');
    const std::size_t name_length =
        end != nullptr ? static_cast<std::size_t>(end - name) : std::strlen(name);
    if (name_length == length && SDL_strncasecmp(name, driver, length) == 0) return true;
    if (end == nullptr) return false;
    name = end + 1;
  }
}

UINT VirtualKey(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return static_cast<UINT>('A' + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9) return static_cast<UINT>('0' + (key - SDLK_0));
  if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + static_cast<UINT>(key - SDLK_F1);
  switch (key) {
    case SDLK_ESCAPE:
      return VK_ESCAPE;
    case SDLK_SPACE:
      return VK_SPACE;
    case SDLK_PAUSE:
      return VK_PAUSE;
    case SDLK_RETURN:
      return VK_RETURN;
    case SDLK_TAB:
      return VK_TAB;
    case SDLK_BACKSPACE:
      return VK_BACK;
    case SDLK_LEFT:
      return VK_LEFT;
    case SDLK_RIGHT:
      return VK_RIGHT;
    case SDLK_UP:
      return VK_UP;
    case SDLK_DOWN:
      return VK_DOWN;
    case SDLK_LALT:
    case SDLK_RALT:
      return VK_MENU;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
      return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
      return VK_CONTROL;
    default:
      return 0;
  }
}

class SdlBackend : public Backend, private DisplayDevice {
 public:
  SdlBackend() : windowed_(EnvironmentFlag("TESSALY_WINDOWED")), trace_(SdlTraceOn()) {
    const char* refuse = std::getenv("TESSALY_REFUSE_MODE");
    if (refuse != nullptr) std::sscanf(refuse, "%dx%d", &refuse_width_, &refuse_height_);
    // Tests: the display's refresh rate as if SDL reported it (0 = unknown).
    const char* refresh = std::getenv("TESSALY_DISPLAY_HZ");
    if (refresh != nullptr && std::sscanf(refresh, "%d", &refresh_override_) != 1) {
      refresh_override_ = -1;
    }
    frequency_ = SDL_GetPerformanceFrequency();
  }
  ~SdlBackend() override { ShutDown(); }

  const char* Name() const override { return "sdl"; }

  void PumpEvents(bool wait) override {
    SDL_Event event;
    if (!video_ready_) {
      // Without a window there is no input: a wait would never end.
      if (wait) SDL_Delay(10);
      return;
    }
    if (wait && WaitForEvent(&event)) Translate(event);
    while (SDL_PollEvent(&event) != 0) Translate(event);
  }

  DWORD TimeMs() override { return SDL_GetTicks(); }

  void WindowCreated(HWND) override {
    if (!StartVideo()) return;
    screen_ = std::make_unique<SdlScreen>(windowed_, refresh_override_);
    if (!screen_->Open("Tessaly Intro")) {
      screen_.reset();
      return;
    }
    window_ = screen_->window();
    SetIcon();
  }

  void WindowShown(HWND, int command) override {
    if (window_ == nullptr) return;
    if (command == SW_HIDE) {
      SDL_HideWindow(window_);
    } else {
      SDL_ShowWindow(window_);
      SDL_RaiseWindow(window_);
      if (shown_at_ == 0) shown_at_ = std::max<Uint32>(1, SDL_GetTicks());
    }
  }

  void WindowDestroyed(HWND) override {
    if (window_ != nullptr) SDL_HideWindow(window_);
  }

  void FocusRequested(HWND) override {
    // Once the viewer has switched away, asking for the focus must not take it back.
    if (window_ == nullptr || focus_given_up_) return;
    SDL_RaiseWindow(window_);
    // With no window manager (a bare X server) nobody else gives the window the keyboard.
    SDL_SetWindowInputFocus(window_);
  }

  void CursorShown(bool shown) override {
    if (video_ready_) SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
  }

  int ShowMessageBox(const char* text, const char* caption, UINT type) override {
    const bool error = IsErrorMessageBox(type);
    std::string plain;
    for (const char* c = text; *c != '\0'; ++c) {
      if (*c != '\r') plain += *c;
    }
    std::fprintf(error ? stderr : stdout, "%s\n%s\n", caption, plain.c_str());
    std::fflush(error ? stderr : stdout);
    if (StartVideo()) {
      if (window_ != nullptr) SDL_SetWindowFullscreen(window_, 0);
      SDL_ShowSimpleMessageBox(error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION, caption,
                               plain.c_str(), nullptr);
    }
    return IDOK;
  }

  [[noreturn]] void Exit(UINT exit_code) override {
    if (trace_) {
      const double seconds =
          static_cast<double>(SDL_GetPerformanceCounter() - first_frame_counter_) / frequency_;
      SdlTrace("exit code %u after %llu frames (%.1f frames per second)", exit_code & 0xFF,
               static_cast<unsigned long long>(frames_shown_),
               seconds > 0 && frames_shown_ > 1 ? (frames_shown_ - 1) / seconds : 0.0);
    }
    std::fflush(nullptr);
    ShutDown();
    std::_Exit(static_cast<int>(exit_code & 0xFF));
  }

  HRESULT CreateDirectDraw(IDirectDraw** direct_draw) override {
    return CreateDeviceDirectDraw(this, direct_draw);
  }

  HRESULT CreateDirectSound(IDirectSound** direct_sound) override {
    return CreateSdlDirectSound(direct_sound);
  }

  // --- DisplayDevice ------------------------------------------------------------------------
  // DirectDraw needs a display that can be seen.
  HRESULT Admit(DisplayCall call) override {
    if (call != DisplayCall::kDirectDrawCreate || (StartVideo() && window_ != nullptr)) {
      return DD_OK;
    }
    if (!no_display_reason_.empty()) {
      std::fprintf(stderr, "tessaly-intro: %s\n", no_display_reason_.c_str());
    }
    return DDERR_GENERIC;
  }

  bool SetMode(int width, int height) override {
    if (width == refuse_width_ && height == refuse_height_) return false;
    if (screen_ == nullptr) return false;
    has_frame_ = false;
    if (!screen_->SetMode(width, height)) return false;
    Redraw();
    SdlTrace("display mode %dx%dx8", width, height);
    return true;
  }

  void Show(const DisplayFrame& frame, ShowCause cause) override {
    if (cause == ShowCause::kFrame && frames_shown_++ == 0) {
      first_frame_counter_ = SDL_GetPerformanceCounter();
    }
    frame_ = frame;
    has_frame_ = true;
    Redraw();
  }

  // The vertical-blank wait: the picture stays until the next frame's 60 Hz slot.
  void WaitForVerticalBlank() override {
    if (screen_ != nullptr) screen_->WaitForVerticalBlank();
  }

  void Released() override { ReleaseDisplay(); }

 private:
  // Converts the last frame through its colours and puts it on the screen; black before the
  // first frame of a mode.
  void Redraw() {
    if (screen_ == nullptr) return;
    void* target = nullptr;
    int pitch = 0;
    if (has_frame_ && screen_->LockPicture(&target, &pitch)) {
      ConvertFrame(frame_, PixelOrder::kArgb, target, static_cast<std::size_t>(pitch));
      screen_->UnlockPicture();
    }
    screen_->Present();
  }

  void ReleaseDisplay() {
    has_frame_ = false;
    if (screen_ != nullptr) screen_->Release();
  }

  // Starts SDL's video once. A driver that shows nothing, which SDL falls back to when no
  // display answers, is refused (the window could never be seen nor activated) unless
  // SDL_VIDEODRIVER asked for it.
  bool StartVideo() {
    if (video_ready_) return true;
    if (video_failed_) return false;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      video_failed_ = true;
      no_display_reason_ = std::string("SDL video did not start: ") + SDL_GetError();
      return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (ShowsNothing(driver) && !VideoDriverRequested(driver)) {
      no_display_reason_ = std::string(
                               "no display is reachable (DISPLAY and WAYLAND_DISPLAY are unset "
                               "or do not answer): SDL offered only its \"") +
                           driver + "\" video driver, which shows nothing";
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      video_failed_ = true;
      return false;
    }
    video_ready_ = true;
    return true;
  }

  // Blocks until an event comes. Until the window has first been activated the wait wakes up
  // once, after kActivationWarningMs, to say why nothing happens.
  bool WaitForEvent(SDL_Event* event) {
    if (ever_active_ || activation_reported_ || shown_at_ == 0) {
      return SDL_WaitEvent(event) != 0;
    }
    const Uint32 waited = SDL_GetTicks() - shown_at_;
    if (waited < kActivationWarningMs) {
      return SDL_WaitEventTimeout(event, static_cast<int>(kActivationWarningMs - waited)) != 0;
    }
    activation_reported_ = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    std::fprintf(stderr,
                 "tessaly-intro: the window has not been activated %u seconds after it was "
                 "shown, and the intro runs only while its window has the keyboard focus; %s\n",
                 kActivationWarningMs / 1000,
                 ShowsNothing(driver)
                     ? "the video driver SDL_VIDEODRIVER asked for shows nothing and gives no "
                       "window the focus"
                     : "click the window or switch to it (does the window manager refuse new "
                       "windows the focus?)");
    std::fflush(stderr);
    return SDL_WaitEvent(event) != 0;
  }

  void ShutDown() {
    ReleaseDisplay();
    screen_.reset();
    window_ = nullptr;
    SDL_Quit();
    video_ready_ = false;
  }

  void SetIcon() {
    std::vector<std::uint32_t> argb = WindowIconPixels(PixelOrder::kArgb);
    if (argb.empty()) return;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        argb.data(), kIconSide, kIconSide, 32, kIconSide * 4, SDL_PIXELFORMAT_ARGB8888);
    if (surface != nullptr) {
      SDL_SetWindowIcon(window_, surface);
      SDL_FreeSurface(surface);
    }
  }

  void Translate(const SDL_Event& event) {
    HWND window = MainWindow();
    if (window == nullptr) return;
    switch (event.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const UINT vk = VirtualKey(event.key.keysym.sym);
        if (vk == 0) return;
        // Alt+Enter switches between full screen and a window; the intro never sees it.
        if (vk == VK_RETURN && (event.key.keysym.mod & KMOD_ALT) != 0) {
          if (event.type == SDL_KEYDOWN && event.key.repeat == 0 && screen_ != nullptr) {
            switched_at_ = std::max<Uint32>(1, SDL_GetTicks());
            screen_->ToggleFullScreen();
            FocusRequested(window);
          }
          return;
        }
        PostKeyMessage(window, vk, event.type == SDL_KEYDOWN,
                       (event.key.keysym.mod & KMOD_ALT) != 0, event.key.repeat != 0,
                       static_cast<std::uint8_t>(event.key.keysym.scancode & 0xFF));
        return;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        const bool down = event.type == SDL_MOUSEBUTTONDOWN;
        PicturePoint pixel;
        if (screen_ != nullptr) pixel = screen_->PicturePixel(event.button.x, event.button.y);
        if (event.button.button == SDL_BUTTON_LEFT) {
          PostButtonMessage(window, MouseButton::kLeft, down, pixel.x, pixel.y);
        } else if (event.button.button == SDL_BUTTON_RIGHT) {
          PostButtonMessage(window, MouseButton::kRight, down, pixel.x, pixel.y);
        }
        return;
      }
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            SdlTrace("active");
            focus_given_up_ = false;
            ever_active_ = true;
            QueueSentMessage(window, WM_ACTIVATEAPP, 1, 0);
            return;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            if (switched_at_ != 0 && SDL_GetTicks() - switched_at_ < kSwitchFocusGraceMs) {
              FocusRequested(window);
              return;
            }
            SdlTrace("inactive");
            focus_given_up_ = true;
            QueueSentMessage(window, WM_ACTIVATEAPP, 0, 0);
            return;
          case SDL_WINDOWEVENT_EXPOSED:
            Redraw();
            PostMessageA(window, WM_PAINT, 0, 0);
            return;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (screen_ != nullptr) screen_->Resized();
            return;
          case SDL_WINDOWEVENT_CLOSE:
            // The close button, as the system turns it into a command: the same end as Alt+F4.
            PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
            return;
          default:
            return;
        }
      case SDL_QUIT:
        PostMessageA(window, WM_CLOSE, 0, 0);
        return;
      default:
        return;
    }
  }

  bool windowed_;
  bool trace_;
  bool focus_given_up_ = false;  // the window had the focus and lost it
  bool ever_active_ = false;     // the window has had the focus at least once
  bool activation_reported_ = false;
  Uint32 shown_at_ = 0;     // SDL_GetTicks when the window was first shown; 0 not yet
  Uint32 switched_at_ = 0;  // SDL_GetTicks of the latest Alt+Enter; 0 none yet
  Uint64 frames_shown_ = 0;
  Uint64 first_frame_counter_ = 0;
  bool video_ready_ = false;
  bool video_failed_ = false;
  std::string no_display_reason_;      // why video was refused, for the fatal error
  std::unique_ptr<SdlScreen> screen_;  // from WindowCreated while video runs
  SDL_Window* window_ = nullptr;       // the screen's window
  int refuse_width_ = 0;
  int refuse_height_ = 0;
  int refresh_override_ = -1;  // TESSALY_DISPLAY_HZ, or -1 for what SDL reports
  DisplayFrame frame_ = {};    // the last frame shown, while has_frame_
  bool has_frame_ = false;
  Uint64 frequency_ = 1;
};

}  // namespace

std::unique_ptr<Backend> CreateSdlBackend() {
  if (SDL_Init(0) != 0) return nullptr;
  return std::make_unique<SdlBackend>();
}
