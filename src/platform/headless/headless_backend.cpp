/*
 * Implements the headless backend, whose virtual clock advances only through VerticalBlank. The
 * display's WaitForVerticalBlank, AdvanceTicks and a waiting PumpEvents each advance it. Every
 * tick runs the registered callbacks, the sound device's first. PumpEvents turns scripted inputs
 * due by the next tick into window messages. Failure injection, refused modes and counters record
 * what the display was asked to do. ExitProcess and the clock limit end a run by throwing.
 */
#include "platform/headless/headless_backend.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/portable/backend_calls.h"

// --- Backend ------------------------------------------------------------------------------------

HeadlessBackend::HeadlessBackend() {
  // Registered first, so the sound device plays its slice before any later vertical-blank callback
  // runs.
  OnVerticalBlank([this](std::uint64_t) { audio_.VerticalBlank(); });
}

// Release presumably reaches Released, which clears direct_draw_.
HeadlessBackend::~HeadlessBackend() {
  // A run that ended without releasing DirectDraw (WM_QUIT, an aborted test) leaves it here.
  if (direct_draw_ != nullptr) direct_draw_->Release();
}

void HeadlessBackend::AddInput(std::uint64_t frame, HeadlessInput input) {
  script_.push_back(ScriptEntry{frame, script_order_++, input});
  // Sorts by frame; inputs for the same frame keep the order they were added in.
  std::stable_sort(script_.begin(), script_.end(), [](const ScriptEntry& a, const ScriptEntry& b) {
    return a.frame != b.frame ? a.frame < b.frame : a.order < b.order;
  });
}

void HeadlessBackend::FailStep(DisplayCall call, bool fail) {
  if (fail) {
    failing_.insert(call);
  } else {
    failing_.erase(call);
  }
}

void HeadlessBackend::RefuseMode(int width, int height) {
  refused_modes_.insert({width, height});
}

DWORD HeadlessBackend::TimeMs() {
  // Sixty ticks make 1000 ms, truncated: tick 3 reads start + 50 and tick 4 reads start + 66.
  return static_cast<DWORD>(start_ms_ + ticks_ * 1000 / 60);
}

void HeadlessBackend::AdvanceTicks(std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) VerticalBlank();
}

void HeadlessBackend::VerticalBlank() {
  // Checked before counting, so a limit of 100 allows exactly 100 blanks and the 101st throws.
  if (tick_limit_ != 0 && ticks_ >= tick_limit_) throw HeadlessTimeLimit{ticks_};
  ++ticks_;
  for (auto& callback : on_vblank_) callback(ticks_);
}

// --- Display --------------------------------------------------------------------------------

HRESULT HeadlessBackend::Admit(DisplayCall call) {
  if (failing_.count(call) != 0) {
    // A failing Lock reports a lost surface, which drives the caller's restore path.
    return call == DisplayCall::kLock ? DDERR_SURFACELOST : DDERR_GENERIC;
  }
  // Only admitted SetEntries calls count as palette pushes.
  if (call == DisplayCall::kSetEntries) ++palette_pushes_;
  return DD_OK;
}

bool HeadlessBackend::SetMode(int width, int height) {
  if (refused_modes_.count({width, height}) != 0) return false;
  mode_width_ = width;
  mode_height_ = height;
  return true;
}

void HeadlessBackend::Show(const DisplayFrame& frame, ShowCause cause) {
  // Colour fills are counted apart and never reach the present callback.
  if (cause == ShowCause::kColourFill) {
    ++colour_fills_;
    return;
  }
  ++presented_frames_;
  if (on_present_) {
    // The pitch passed is the frame width, so rows are packed.
    on_present_(PresentedFrame{ticks_, frame.pixels, frame.width, frame.height, frame.width,
                               frame.palette});
  }
}

void HeadlessBackend::PumpEvents(bool wait) {
  for (;;) {
    bool delivered = false;
    // Frame numbers are 1-based, so frame 1 is due at tick 0, before the first blank.
    while (!script_.empty() && script_.front().frame <= ticks_ + 1) {
      const HeadlessInput input = script_.front().input;
      script_.erase(script_.begin());
      Deliver(input);
      delivered = true;
    }
    // Without waiting, this drains once. With waiting, it returns as soon as anything was
    // delivered.
    if (!wait || delivered) return;
    if (script_.empty()) {
      // Nothing can ever arrive: run the clock out to its limit, or end the run now.
      while (tick_limit_ != 0) VerticalBlank();
      throw HeadlessTimeLimit{ticks_};
    }
    // Moves one tick on so the next scripted input can come due.
    VerticalBlank();
  }
}

void HeadlessBackend::Deliver(HeadlessInput input) {
  // Each input becomes window messages posted to the main window, in the order a real keyboard or
  // mouse would send them.
  HWND window = MainWindow();
  // A key pressed and released on its own, or while Alt is held.
  auto tap = [&](UINT vk) {
    PostKeyMessage(window, vk, true, false);
    PostKeyMessage(window, vk, false, false);
  };
  auto with_alt = [&](UINT vk) {
    PostKeyMessage(window, VK_MENU, true, true);
    PostKeyMessage(window, vk, true, true);
    PostKeyMessage(window, vk, false, true);
    // Alt released after a combination comes as a plain key, not a system key.
    PostMessageA(window, WM_KEYUP, VK_MENU, KeyLParam(VK_MENU, false, false, false, 0));
  };
  auto click = [&](MouseButton button) {
    PostButtonMessage(window, button, true);
    PostButtonMessage(window, button, false);
  };
  switch (input) {
    case HeadlessInput::kEscape:
      return tap(VK_ESCAPE);
    case HeadlessInput::kSpace:
      return tap(VK_SPACE);
    case HeadlessInput::kPause:
      return tap(VK_PAUSE);
    case HeadlessInput::kOtherKey:
      return tap('A');
    case HeadlessInput::kLeftClick:
      return click(MouseButton::kLeft);
    case HeadlessInput::kRightClick:
      return click(MouseButton::kRight);
    case HeadlessInput::kLeftPress:
      return PostButtonMessage(window, MouseButton::kLeft, true);
    case HeadlessInput::kAltF4:
      return with_alt(VK_F4);
    case HeadlessInput::kAltSpace:
      return with_alt(VK_SPACE);
    case HeadlessInput::kAltAlone:
      // Alt alone is pressed with the Alt flag and released without it.
      PostKeyMessage(window, VK_MENU, true, true);
      PostKeyMessage(window, VK_MENU, false, false);
      return;
    case HeadlessInput::kF10:
      PostKeyMessage(window, VK_F10, true, false);
      PostKeyMessage(window, VK_F10, false, false);
      return;
    case HeadlessInput::kDeactivate:
      // Activation changes arrive as sent messages, not posted ones.
      return QueueSentMessage(window, WM_ACTIVATEAPP, 0, 0);
    case HeadlessInput::kActivate:
      return QueueSentMessage(window, WM_ACTIVATEAPP, 1, 0);
    case HeadlessInput::kClose:
      PostMessageA(window, WM_CLOSE, 0, 0);
      return;
    case HeadlessInput::kQuit:
      return PostQuitMessage(0);
  }
}

void HeadlessBackend::WindowShown(HWND window, int command) {
  // Taking the screen activates the application, once.
  if (command != SW_HIDE && !activated_once_) {
    activated_once_ = true;
    QueueSentMessage(window, WM_ACTIVATEAPP, 1, 0);
  }
}

int HeadlessBackend::ShowMessageBox(const char* text, const char* caption, UINT type) {
  boxes_.push_back(MessageBoxRecord{text, caption, type});
  if (echo_boxes_) {
    // Error boxes go to stderr, all others to stdout; the caption is printed first.
    std::fprintf(IsErrorMessageBox(type) ? stderr : stdout, "%s\n%s\n", caption, text);
  }
  // Every box is answered OK at once, whatever its buttons.
  return IDOK;
}

void HeadlessBackend::Exit(UINT exit_code) {
  // Throwing unwinds back to the test or capture driver instead of ending the process.
  throw ProcessExit{exit_code};
}

HRESULT HeadlessBackend::CreateDirectDraw(IDirectDraw** direct_draw) {
  const HRESULT result = CreateDeviceDirectDraw(this, direct_draw);
  // Kept so the destructor can release it and the status queries can inspect the surface.
  if (result == DD_OK) direct_draw_ = static_cast<DeviceDirectDraw*>(*direct_draw);
  return result;
}

HRESULT HeadlessBackend::CreateDirectSound(IDirectSound** direct_sound) {
  return audio_.CreateDirectSound(direct_sound);
}

bool ParseHeadlessInput(const std::string& name, HeadlessInput* input) {
  // Built once, with exact lower-case names; any other spelling is rejected.
  static const std::map<std::string, HeadlessInput> kNames = {
      {"esc", HeadlessInput::kEscape},        {"space", HeadlessInput::kSpace},
      {"pause", HeadlessInput::kPause},       {"key", HeadlessInput::kOtherKey},
      {"lmb", HeadlessInput::kLeftClick},     {"rmb", HeadlessInput::kRightClick},
      {"lmbdown", HeadlessInput::kLeftPress}, {"altf4", HeadlessInput::kAltF4},
      {"alt", HeadlessInput::kAltAlone},      {"f10", HeadlessInput::kF10},
      {"altspace", HeadlessInput::kAltSpace}, {"deactivate", HeadlessInput::kDeactivate},
      {"activate", HeadlessInput::kActivate}, {"close", HeadlessInput::kClose},
      {"quit", HeadlessInput::kQuit},
  };
  auto found = kNames.find(name);
  if (found == kNames.end()) return false;
  *input = found->second;
  return true;
}
