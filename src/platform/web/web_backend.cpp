// The browser backend. The display mode is drawn on the page's canvas, which the page scales
// by the largest whole factor, pixelated, centred on black. The page turns keyboard and mouse
// into input records that become window messages here. The vertical blank is a steady 60 Hz
// clock over requestAnimationFrame, so the intro runs at 60 frames per second on any monitor
// and at any paint rate (a late animation frame releases the frames owed at once).
// A blocking wait (the vertical blank, WaitMessage, a message box) suspends the program
// (ASYNCIFY) until the page wakes it; everything else runs straight through.
#include "platform/web/web_backend.h"

#include <emscripten.h>

#include <cstdlib>
#include <vector>

#include "platform/portable/backend_calls.h"
#include "platform/web/web_audio.h"

namespace {

// --- The page's side (page.js: Module.page) ----------------------------------------------------

EM_JS(void, PageSetMode, (int width, int height), { Module.page.setMode(width, height); });

EM_JS(void, PageShow, (const std::uint32_t* rgba, int width, int height),
      { Module.page.show(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height); });

EM_JS(void, PageSetIcon, (const std::uint32_t* rgba, int side),
      { Module.page.setIcon(HEAPU8.subarray(rgba, rgba + side * side * 4), side); });

EM_JS(void, PageWindowShown, (int shown), { Module.page.windowShown(shown != 0); });

EM_JS(int, PageVisible, (), { return Module.page.visible() ? 1 : 0; });

EM_JS(double, PageNow, (), { return performance.now(); });

// Fills record[0..3] with the next input (kind, a, b, c) and returns its kind; 0 when none.
EM_JS(int, PageTakeInput, (std::int32_t * record), {
  const input = Module.page.takeInput();
  if (!input) return 0;
  for (let i = 0; i < 4; ++i) HEAP32[(record >> 2) + i] = input[i] | 0;
  return input[0];
});

EM_ASYNC_JS(void, PageNextFrame, (), { await Module.page.nextFrame(); });

EM_ASYNC_JS(void, PageNextInput, (), { await Module.page.nextInput(); });

EM_ASYNC_JS(void, PageMessageBox, (const char* text, const char* caption, int error), {
  await Module.page.messageBox(UTF8ToString(text), UTF8ToString(caption), error != 0);
});

// Tells the page the run has ended and never resumes: the page says so, and a click starts a
// fresh instance of the program for the next run.
EM_ASYNC_JS(void, PageEnded, (unsigned code), {
  Module.page.ended(code);
  await new Promise(function(){});
});

// Input record kinds, as page.js writes them.
constexpr int kInputKey = 1;       // a = virtual key, b = 1 down / 0 up, c = kKey* flags
constexpr int kInputButton = 2;    // a = 0 left / 2 right, b = 1 down / 0 up
constexpr int kInputActivate = 3;  // a = 1 visible / 0 hidden
constexpr int kKeyAlt = 1;
constexpr int kKeyRepeat = 2;

class WebBackend : public Backend, private DisplayDevice {
 public:
  const char* Name() const override { return "web"; }

  void PumpEvents(bool wait) override {
    if (TakeInputs() || !wait) return;
    while (!TakeInputs()) PageNextInput();
  }

  DWORD TimeMs() override { return static_cast<DWORD>(static_cast<std::uint64_t>(PageNow())); }

  // The window's icon becomes the page's icon.
  void WindowCreated(HWND) override {
    const std::vector<std::uint32_t> rgba = WindowIconPixels(PixelOrder::kAbgr);
    if (!rgba.empty()) PageSetIcon(rgba.data(), kIconSide);
  }

  void WindowShown(HWND window, int command) override {
    const bool shown = command != SW_HIDE;
    PageWindowShown(shown ? 1 : 0);
    // Taking the screen activates the application, as long as the page can be seen.
    if (shown && PageVisible()) QueueSentMessage(window, WM_ACTIVATEAPP, 1, 0);
  }

  void WindowDestroyed(HWND) override { PageWindowShown(0); }

  int ShowMessageBox(const char* text, const char* caption, UINT type) override {
    PageMessageBox(text, caption, IsErrorMessageBox(type) ? 1 : 0);
    return IDOK;
  }

  [[noreturn]] void Exit(UINT exit_code) override {
    PageEnded(exit_code);
    std::abort();  // PageEnded never returns
  }

  HRESULT CreateDirectDraw(IDirectDraw** direct_draw) override {
    return CreateDeviceDirectDraw(this, direct_draw);
  }

  HRESULT CreateDirectSound(IDirectSound** direct_sound) override {
    return CreateWebDirectSound(direct_sound);
  }

  // --- DisplayDevice ------------------------------------------------------------------------
  bool SetMode(int width, int height) override {
    rgba_.assign(static_cast<std::size_t>(width) * height, 0);
    PageSetMode(width, height);
    return true;
  }

  // Canvas pixels are bytes R, G, B, A.
  void Show(const DisplayFrame& frame, ShowCause) override {
    ConvertFrame(frame, PixelOrder::kAbgr, rgba_.data(), frame.width * sizeof(std::uint32_t));
    PageShow(rgba_.data(), frame.width, frame.height);
  }

  void WaitForVerticalBlank() override { PageNextFrame(); }

 private:
  // Moves every waiting page input into the message queue; false when there was none.
  bool TakeInputs() {
    bool any = false;
    std::int32_t record[4];
    while (PageTakeInput(record) != 0) {
      any = true;
      Translate(record);
    }
    return any;
  }

  static void Translate(const std::int32_t* record) {
    HWND window = MainWindow();
    if (window == nullptr) return;
    switch (record[0]) {
      case kInputKey:
        PostKeyMessage(window, static_cast<UINT>(record[1]), record[2] != 0,
                       (record[3] & kKeyAlt) != 0, (record[3] & kKeyRepeat) != 0);
        return;
      case kInputButton:
        if (record[1] == 0) {
          PostButtonMessage(window, MouseButton::kLeft, record[2] != 0);
        } else if (record[1] == 2) {
          PostButtonMessage(window, MouseButton::kRight, record[2] != 0);
        }
        return;
      case kInputActivate:
        QueueSentMessage(window, WM_ACTIVATEAPP, record[1] != 0 ? 1 : 0, 0);
        return;
      default:
        return;
    }
  }

  std::vector<std::uint32_t> rgba_;  // the canvas's pixels
};

}  // namespace

std::unique_ptr<Backend> CreateWebBackend() {
  return std::make_unique<WebBackend>();
}
