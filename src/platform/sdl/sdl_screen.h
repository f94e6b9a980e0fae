// The SDL window as a screen for the 8-bit display: the monitor it opens on, full screen or a
// window (Alt+Enter switches), the picture scaled by the largest whole factor in real pixels
// and centred on black, and presents paced to the monitor at any refresh rate (PresentPacing).
// Main thread only.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "platform/portable/frame_pacing.h"
#include "platform/portable/screen_layout.h"

class SdlScreen final : private PacedScreen {
 public:
  // `refresh_override` is the display's refresh rate in Hz to assume (TESSALY_DISPLAY_HZ), or -1
  // for what SDL reports. Reports what it does in the trace (sdl_trace.h).
  SdlScreen(bool windowed, int refresh_override);
  ~SdlScreen();
  SdlScreen(const SdlScreen&) = delete;
  SdlScreen& operator=(const SdlScreen&) = delete;

  // Creates the hidden window on the monitor of TESSALY_DISPLAY or the pointer (a number that
  // names no display is reported on stderr). Needs SDL's video started; false when SDL refuses.
  bool Open(const char* title);
  SDL_Window* window() const { return window_; }

  // Takes a width x height picture: the renderer and the pacing on first use, a texture, and
  // the window covering the monitor (or sized as a window). False when SDL refuses.
  bool SetMode(int width, int height);
  // The texture the next present shows, locked for writing ARGB8888 pixels.
  bool LockPicture(void** pixels, int* pitch);
  void UnlockPicture();
  // Presents the picture (a new frame, or the same one again).
  void Present();
  // The vertical-blank wait: holds the picture until the next frame's 60 Hz slot.
  void WaitForVerticalBlank();
  // Gives the renderer back and leaves full screen.
  void Release();

  // Alt+Enter: full screen <-> a resizable window (twice the picture's size to start).
  void ToggleFullScreen();
  // The window's size changed: the picture is placed afresh and shown.
  void Resized();
  // A mouse position in window coordinates as a picture pixel.
  PicturePoint PicturePixel(int x, int y) const;

 private:
  std::int64_t Now() override;
  std::int64_t WaitRefresh() override;
  void SleepUntil(std::int64_t time) override;

  void ChoosePacing();
  void VsyncLied();
  void FillMonitor();
  void ShowAsWindow(int scale);
  void Place();
  void Render();

  bool windowed_;
  int refresh_override_;
  int display_ = 0;  // the monitor the window opened on
  bool full_screen_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  bool has_picture_ = false;  // the texture holds a picture of the current mode
  int mode_width_ = 0;
  int mode_height_ = 0;
  Placement placement_;
  int drawable_width_ = 0;  // the renderer's output in real pixels
  int drawable_height_ = 0;
  PresentPacing pacing_;
  std::uint64_t frequency_ = 1;
  std::uint64_t clock_start_ = 0;
};
