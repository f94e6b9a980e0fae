// A deterministic backend with no window system: a virtual clock whose vertical blank ticks at
// 60 Hz, a scripted input queue, the shared 8-bit display with a record of what it showed, and
// failure injection for every display call. Used by the tests and the capture tool.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/headless/headless_audio.h"
#include "platform/portable/backend.h"
#include "platform/portable/display_device.h"

// Thrown by ExitProcess on this backend: the run ends and control goes back to the caller.
struct ProcessExit {
  UINT code;
};

// Thrown when the virtual clock reaches its limit (a run that would otherwise wait for ever).
struct HeadlessTimeLimit {
  std::uint64_t ticks;
};

// One input event of the script.
enum class HeadlessInput {
  kEscape,
  kSpace,
  kPause,
  kOtherKey,
  kLeftClick,   // button down and up
  kRightClick,  // button down and up
  kLeftPress,   // button down only
  kAltF4,
  kAltAlone,
  kF10,
  kAltSpace,
  kDeactivate,
  kActivate,
  kClose,  // the window manager's close request
  kQuit,   // a WM_QUIT in the queue
};

struct PresentedFrame {
  std::uint64_t tick;          // vertical blanks since start
  const std::uint8_t* pixels;  // mode width x height indices, rows `pitch` bytes apart
  int width;
  int height;
  int pitch;
  const PALETTEENTRY* palette;  // the 256 live entries at that moment
};

struct MessageBoxRecord {
  std::string text;
  std::string caption;
  UINT type;
};

class HeadlessBackend : public Backend, private DisplayDevice {
 public:
  HeadlessBackend();
  ~HeadlessBackend() override;

  // --- Script and settings (before or during a run) -------------------------------------
  // Delivers `input` before display frame `frame` (1-based: frame 1 is before the first
  // vertical blank). Display frames count vertical blanks; while the scene runs unpaused and
  // active they are the scene frames.
  void AddInput(std::uint64_t frame, HeadlessInput input);
  // Makes every `call` of the display fail (DDERR_SURFACELOST for a Lock, DDERR_GENERIC for
  // the others), or succeed again.
  void FailStep(DisplayCall call, bool fail = true);
  void RefuseMode(int width, int height);
  // The clock's reading at tick 0 (defaults to a machine that has run for a while).
  void SetStartTime(DWORD ms) { start_ms_ = ms; }
  // Ends a run that reaches this many vertical blanks (HeadlessTimeLimit); 0 = no limit.
  void SetTickLimit(std::uint64_t ticks) { tick_limit_ = ticks; }
  // Called for every frame shown (Unlock of the primary surface).
  void OnPresent(std::function<void(const PresentedFrame&)> callback) {
    on_present_ = std::move(callback);
  }
  // Called after every vertical blank, with the new tick count (the sound device hooks in).
  void OnVerticalBlank(std::function<void(std::uint64_t)> callback) {
    on_vblank_.push_back(std::move(callback));
  }
  // Echo message boxes to the terminal as well (stdout, or stderr for error boxes).
  void SetEchoMessageBoxes(bool on) { echo_boxes_ = on; }

  // --- What happened ----------------------------------------------------------------------
  std::uint64_t ticks() const { return ticks_; }
  void AdvanceTicks(std::uint64_t count);
  const std::vector<MessageBoxRecord>& message_boxes() const { return boxes_; }
  // The last display mode set (kept after DirectDraw is released).
  int mode_width() const { return mode_width_; }
  int mode_height() const { return mode_height_; }
  // Palette SetEntries calls, frames shown (Unlock) and colour fills (Blt).
  int palette_pushes() const { return palette_pushes_; }
  int presented_frames() const { return presented_frames_; }
  int colour_fills() const { return colour_fills_; }
  int menus_opened() const { return menus_opened_; }
  bool cursor_hidden() const { return cursor_hidden_; }
  bool direct_draw_alive() const { return direct_draw_ != nullptr; }
  bool surface_alive() const { return direct_draw_ != nullptr && direct_draw_->surface_alive(); }
  bool exclusive() const { return direct_draw_ != nullptr && direct_draw_->exclusive(); }
  int focus_requests() const { return focus_requests_; }
  // The sound device: failure injection and what it played.
  HeadlessAudio& audio() { return audio_; }

  // --- Backend ------------------------------------------------------------------------------
  const char* Name() const override { return "headless"; }
  void PumpEvents(bool wait) override;
  DWORD TimeMs() override;
  void WindowShown(HWND window, int command) override;
  void FocusRequested(HWND) override { ++focus_requests_; }
  void CursorShown(bool shown) override { cursor_hidden_ = !shown; }
  void WindowMenuOpened(HWND) override { ++menus_opened_; }
  int ShowMessageBox(const char* text, const char* caption, UINT type) override;
  [[noreturn]] void Exit(UINT exit_code) override;
  HRESULT CreateDirectDraw(IDirectDraw** direct_draw) override;
  HRESULT CreateDirectSound(IDirectSound** direct_sound) override;

 private:
  // --- DisplayDevice ------------------------------------------------------------------------
  HRESULT Admit(DisplayCall call) override;
  bool SetMode(int width, int height) override;
  void Show(const DisplayFrame& frame, ShowCause cause) override;
  void WaitForVerticalBlank() override { VerticalBlank(); }
  void Released() override { direct_draw_ = nullptr; }

  void Deliver(HeadlessInput input);
  void VerticalBlank();

  struct ScriptEntry {
    std::uint64_t frame;
    std::uint64_t order;
    HeadlessInput input;
  };
  std::vector<ScriptEntry> script_;
  std::uint64_t script_order_ = 0;
  std::set<DisplayCall> failing_;
  std::set<std::pair<int, int>> refused_modes_;
  DWORD start_ms_ = 0x00A00000;  // about three hours of uptime
  std::uint64_t tick_limit_ = 0;
  bool activated_once_ = false;
  bool echo_boxes_ = false;
  std::function<void(const PresentedFrame&)> on_present_;
  std::vector<std::function<void(std::uint64_t)>> on_vblank_;

  std::uint64_t ticks_ = 0;
  std::vector<MessageBoxRecord> boxes_;
  int menus_opened_ = 0;
  int focus_requests_ = 0;
  bool cursor_hidden_ = false;
  DeviceDirectDraw* direct_draw_ = nullptr;  // the live DirectDraw object, or nullptr
  HeadlessAudio audio_;
  // What the display was asked to do.
  int mode_width_ = 0;
  int mode_height_ = 0;
  int palette_pushes_ = 0;
  int presented_frames_ = 0;
  int colour_fills_ = 0;
};

// Parses "esc", "space", "pause", "lmb", "rmb", "altf4", "deactivate", "activate" (and the
// other script names); false for an unknown name.
bool ParseHeadlessInput(const std::string& name, HeadlessInput* input);
