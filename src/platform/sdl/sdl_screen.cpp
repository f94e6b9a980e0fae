/*
 * Shows the current display mode in one SDL window. Open picks a monitor and creates the window
 * hidden. SetMode creates the renderer once, choosing the present pacing at that point, and then a
 * streaming ARGB texture of the mode's size, and sizes the window as full screen or as a scaled
 * window. A frame is written between LockPicture and UnlockPicture, and Present draws it scaled
 * and centred on black. Release drops the texture and renderer but keeps the window for a later
 * SetMode; only the destructor destroys the window.
 */
#include "platform/sdl/sdl_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/sdl/sdl_trace.h"

namespace {

// The window's size in points when TESSALY_WINDOWED=1 asks for one: the largest whole factor
// within 90 % of the monitor's usable area.
int WindowScale(int display, int width, int height) {
  SDL_Rect usable;
  // When the usable area is unknown the scale is 2. Worked example: a usable area of 1920x1040
  // with a 320x200 mode gives min(1728/320, 936/200) = min(5, 4) = 4, so the window is 1280x800. A
  // mode wider than 90 % of the area still gets 1.
  if (SDL_GetDisplayUsableBounds(display, &usable) != 0) return 2;
  return std::max(1, std::min(usable.w * 9 / 10 / width, usable.h * 9 / 10 / height));
}

}  // namespace

SdlScreen::SdlScreen(bool windowed, int refresh_override)
    : windowed_(windowed), refresh_override_(refresh_override) {
  frequency_ = SDL_GetPerformanceFrequency();
  // Now counts microseconds from this moment.
  clock_start_ = SDL_GetPerformanceCounter();
}

SdlScreen::~SdlScreen() {
  // The texture and renderer are released before their window is destroyed.
  Release();
  if (window_ != nullptr) SDL_DestroyWindow(window_);
}

bool SdlScreen::Open(const char* title) {
  std::vector<ScreenRect> bounds;
  // There is one entry per display, in SDL's index order, so choice.index can be used as an SDL
  // display index. A display whose bounds cannot be read keeps an all-zero rect.
  for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
    SDL_Rect rect{};
    SDL_GetDisplayBounds(i, &rect);
    bounds.push_back({rect.x, rect.y, rect.w, rect.h});
  }
  int pointer_x = 0;
  int pointer_y = 0;
  SDL_GetGlobalMouseState(&pointer_x, &pointer_y);
  const DisplayChoice choice =
      ChooseDisplay(bounds, pointer_x, pointer_y, std::getenv("TESSALY_DISPLAY"));
  if (!choice.note.empty()) {
    std::fprintf(stderr, "tessaly-intro: %s\n", choice.note.c_str());
    std::fflush(stderr);
  }
  display_ = choice.index;
  SdlTrace("display %d of %zu", display_, bounds.size());
  // The window stays hidden until the backend shows it. The 320x240 size lasts only until SetMode
  // sizes the window.
  const Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI |
                       (windowed_ ? SDL_WINDOW_RESIZABLE : SDL_WINDOW_BORDERLESS);
  window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED_DISPLAY(display_),
                             SDL_WINDOWPOS_CENTERED_DISPLAY(display_), 320, 240, flags);
  return window_ != nullptr;
}

bool SdlScreen::SetMode(int width, int height) {
  if (window_ == nullptr) return false;
  mode_width_ = width;
  mode_height_ = height;
  if (renderer_ == nullptr) {
    // SDL reads this hint when a texture is created, so it must be set before the texture below is
    // made.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr) return false;
    // Pacing is chosen once per renderer. Release destroys the renderer, so the SetMode after a
    // Release chooses the pacing again.
    ChoosePacing();
  }
  // A texture's size is fixed when it is created, so each mode gets a new one.
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                               width, height);
  if (texture_ == nullptr) return false;
  if (windowed_) {
    ShowAsWindow(WindowScale(display_, width, height));
  } else {
    FillMonitor();
  }
  // Zeroing these makes Render place the picture again even if the window's size is unchanged,
  // because the mode's size may have changed.
  drawable_width_ = drawable_height_ = 0;  // placed afresh on the next present
  // Render draws plain black until the first UnlockPicture of this mode.
  has_picture_ = false;
  return true;
}

bool SdlScreen::LockPicture(void** pixels, int* pitch) {
  // This returns false when there is no texture or the lock fails; the caller then skips the
  // conversion.
  return texture_ != nullptr && SDL_LockTexture(texture_, nullptr, pixels, pitch) == 0;
}

void SdlScreen::UnlockPicture() {
  SDL_UnlockTexture(texture_);
  has_picture_ = true;
}

void SdlScreen::Present() {
  if (renderer_ == nullptr || texture_ == nullptr) return;
  Render();
  const std::int64_t called = Now();
  // The times just before and after the present go to the pacing. A true answer from Presented
  // turns vsync off.
  SDL_RenderPresent(renderer_);
  if (pacing_.Presented(called, Now())) VsyncLied();
}

void SdlScreen::WaitForVerticalBlank() {
  if (renderer_ == nullptr || texture_ == nullptr) return;
  if (pacing_.Hold(*this)) VsyncLied();
}

void SdlScreen::Release() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  texture_ = nullptr;
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  renderer_ = nullptr;
  if (window_ != nullptr) SDL_SetWindowFullscreen(window_, 0);
  full_screen_ = false;
  has_picture_ = false;
  mode_width_ = mode_height_ = 0;
}

void SdlScreen::ToggleFullScreen() {
  if (renderer_ == nullptr || texture_ == nullptr) return;
  if (full_screen_) {
    // Leaving full screen with Alt+Enter always uses a factor of 2, so a 320x200 mode gets a
    // 640x400 window.
    ShowAsWindow(2);
  } else {
    FillMonitor();
  }
  SdlTrace("%s", full_screen_ ? "full screen" : "window");
  // Render notices the new output size and places the picture again.
  Present();
}

void SdlScreen::Resized() {
  Present();
}

PicturePoint SdlScreen::PicturePixel(int x, int y) const {
  int window_width = 0;
  int window_height = 0;
  if (window_ != nullptr) SDL_GetWindowSize(window_, &window_width, &window_height);
  // Clicks arrive in window points, while the picture is placed in real pixels; with high DPI the
  // two sizes can differ.
  return ToPicture(placement_, mode_width_, mode_height_, window_width, window_height,
                   drawable_width_, drawable_height_, x, y);
}

std::int64_t SdlScreen::Now() {
  return CounterUs(static_cast<std::int64_t>(SDL_GetPerformanceCounter() - clock_start_),
                   static_cast<std::int64_t>(frequency_));
}

// Presenting the held picture again waits for the next refresh under vsync.
std::int64_t SdlScreen::WaitRefresh() {
  Render();
  SDL_RenderPresent(renderer_);
  return Now();
}

// Sleeps in whole milliseconds while more than two are left, then yields until the time.
void SdlScreen::SleepUntil(std::int64_t time) {
  for (std::int64_t left = time - Now(); left > 0; left = time - Now()) {
    // Worked example: with 5,400 us left the loop sleeps 4 ms. After that about 1,400 us are left,
    // so it repeats SDL_Delay(0) until the time has passed.
    SDL_Delay(left > 2'000 ? static_cast<Uint32>(left / 1'000 - 1) : 0);
  }
}

void SdlScreen::ChoosePacing() {
  // Once shown, the window may sit on another display than display_. A failure (-1) falls back to
  // display_.
  const int display = SDL_GetWindowDisplayIndex(window_);
  SDL_DisplayMode mode{};
  int refresh = SDL_GetDesktopDisplayMode(display >= 0 ? display : display_, &mode) == 0
                    ? mode.refresh_rate
                    : 0;
  // An override of 0 makes the refresh rate unknown.
  if (refresh_override_ >= 0) refresh = refresh_override_;
  SDL_RendererInfo info{};
  bool offered = false;
  if (refresh >= PresentPacing::kVsyncMinHz) {
    // Vsync is kept only if the renderer then reports present vsync; otherwise it is switched off
    // again and the pacing is told it was not offered.
    offered = SDL_RenderSetVSync(renderer_, 1) == 0 && SDL_GetRendererInfo(renderer_, &info) == 0 &&
              (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    if (!offered) SDL_RenderSetVSync(renderer_, 0);
  }
  if (SDL_GetRendererInfo(renderer_, &info) == 0) SdlTrace("renderer %s", info.name);
  pacing_.Start(refresh, offered);
  SdlTrace("pacing: %s", pacing_.Description().c_str());
}

void SdlScreen::VsyncLied() {
  // The description is traced after the pacing's own verdict.
  SDL_RenderSetVSync(renderer_, 0);
  SdlTrace("pacing: %s", pacing_.Description().c_str());
}

// Covers the monitor ourselves first: with no window manager nobody else resizes the window
// for the full-screen request.
void SdlScreen::FillMonitor() {
  SDL_Rect bounds;
  // The border is removed and the window is moved and sized over the monitor before the
  // full-screen request.
  SDL_SetWindowBordered(window_, SDL_FALSE);
  if (SDL_GetDisplayBounds(display_, &bounds) == 0) {
    SDL_SetWindowPosition(window_, bounds.x, bounds.y);
    SDL_SetWindowSize(window_, bounds.w, bounds.h);
  }
  SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
  full_screen_ = true;
}

void SdlScreen::ShowAsWindow(int scale) {
  // The window leaves full screen first, so that the size and position below apply to the window.
  SDL_SetWindowFullscreen(window_, 0);
  SDL_SetWindowBordered(window_, SDL_TRUE);
  SDL_SetWindowResizable(window_, SDL_TRUE);
  SDL_SetWindowSize(window_, mode_width_ * scale, mode_height_ * scale);
  SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display_),
                        SDL_WINDOWPOS_CENTERED_DISPLAY(display_));
  full_screen_ = false;
}

// Draws the picture, scaled and centred on black, for the next present. The window's real
// pixels are asked for every time: a window manager may resize the window at any moment.
void SdlScreen::Render() {
  int width = 0;
  int height = 0;
  if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) {
    // If the renderer cannot report its size in real pixels, the window's size in points is used
    // instead.
    SDL_GetWindowSize(window_, &width, &height);
  }
  // The picture is placed again only when the output size changes.
  if (width != drawable_width_ || height != drawable_height_) {
    drawable_width_ = width;
    drawable_height_ = height;
    placement_ = PlacePicture(mode_width_, mode_height_, width, height);
    SdlTrace("picture %dx%d scaled %dx at %d,%d in %dx%d", mode_width_, mode_height_,
             placement_.scale, placement_.picture.x, placement_.picture.y, width, height);
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (!has_picture_) return;  // black until the first picture of a mode
  const SDL_Rect target{placement_.picture.x, placement_.picture.y, placement_.picture.w,
                        placement_.picture.h};
  // A null source rect copies the whole texture into the placed rectangle.
  SDL_RenderCopy(renderer_, texture_, nullptr, &target);
}
