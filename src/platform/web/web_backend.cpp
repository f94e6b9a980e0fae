// The browser backend. The display mode is drawn on the page's canvas, which the page scales
// by the largest whole factor, pixelated, centred on black. The page turns keyboard and mouse
// into input records that become window messages here. The vertical blank is a steady 60 Hz
// clock over requestAnimationFrame, so the intro runs at 60 frames per second on any monitor.
// A blocking wait (the vertical blank, WaitMessage, a message box) suspends the program
// (ASYNCIFY) until the page wakes it; everything else runs straight through.
#include "platform/web/web_backend.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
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

constexpr int kMaxModeSide = 4096;
constexpr int kIconResource = 200;
constexpr int kIconSide = 32;

class WebBackend;

class WebPalette : public IDirectDrawPalette {
 public:
  explicit WebPalette(WebBackend* backend) : backend_(backend) {}
  HRESULT SetEntries(DWORD, DWORD first, DWORD count, const PALETTEENTRY* entries) override;
  ULONG Release() override { return 1; }  // owned by the DirectDraw object

 private:
  WebBackend* backend_;
};

class WebSurface : public IDirectDrawSurface {
 public:
  explicit WebSurface(WebBackend* backend) : backend_(backend) {}
  HRESULT Blt(RECT*, IDirectDrawSurface*, RECT*, DWORD flags, DDBLTFX* fx) override;
  HRESULT Lock(RECT*, DDSURFACEDESC* desc, DWORD, HANDLE) override;
  HRESULT Unlock(void*) override;
  HRESULT Restore() override { return DD_OK; }
  HRESULT SetPalette(IDirectDrawPalette* palette) override {
    return palette != nullptr ? DD_OK : DDERR_INVALIDPARAMS;
  }
  ULONG Release() override {
    delete this;
    return 0;
  }

 private:
  WebBackend* backend_;
};

class WebDirectDraw : public IDirectDraw {
 public:
  explicit WebDirectDraw(WebBackend* backend) : backend_(backend), palette_(backend) {}
  HRESULT SetCooperativeLevel(HWND window, DWORD) override {
    return window != nullptr ? DD_OK : DDERR_INVALIDPARAMS;
  }
  HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bits) override;
  HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface, IUnknown*) override;
  HRESULT CreatePalette(DWORD, const PALETTEENTRY* entries, IDirectDrawPalette** palette,
                        IUnknown*) override;
  HRESULT WaitForVerticalBlank(DWORD, HANDLE) override {
    PageNextFrame();
    return DD_OK;
  }
  ULONG Release() override;

 private:
  WebBackend* backend_;
  WebPalette palette_;
};

class WebBackend : public Backend {
 public:
  const char* Name() const override { return "web"; }

  void PumpEvents(bool wait) override {
    if (TakeInputs() || !wait) return;
    while (!TakeInputs()) PageNextInput();
  }

  DWORD TimeMs() override { return static_cast<DWORD>(static_cast<std::uint64_t>(PageNow())); }

  // The window's icon becomes the page's icon.
  void WindowCreated(HWND) override {
    const IconResource* icon =
        IconResourceOf(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCE(kIconResource)));
    if (icon == nullptr) return;
    std::vector<std::uint32_t> rgba(kIconSide * kIconSide);
    for (int i = 0; i < kIconSide * kIconSide; ++i) {
      const std::uint8_t* rgb = icon->palette + (icon->indices[i] & 15) * 3;
      rgba[i] = 0xFF000000u | std::uint32_t{rgb[2]} << 16 | std::uint32_t{rgb[1]} << 8 | rgb[0];
    }
    PageSetIcon(rgba.data(), kIconSide);
  }

  void WindowShown(HWND window, int command) override {
    const bool shown = command != SW_HIDE;
    PageWindowShown(shown ? 1 : 0);
    // Taking the screen activates the application, as long as the page can be seen.
    if (shown && PageVisible()) QueueSentMessage(window, WM_ACTIVATEAPP, 1, 0);
  }

  void WindowDestroyed(HWND) override { PageWindowShown(0); }

  int ShowMessageBox(const char* text, const char* caption, UINT) override {
    const bool error = std::string_view(caption).find("ERROR") != std::string_view::npos;
    PageMessageBox(text, caption, error ? 1 : 0);
    return IDOK;
  }

  [[noreturn]] void Exit(UINT exit_code) override {
    PageEnded(exit_code);
    std::abort();  // PageEnded never returns
  }

  HRESULT CreateDirectDraw(IDirectDraw** direct_draw) override {
    if (direct_draw == nullptr) return DDERR_INVALIDPARAMS;
    *direct_draw = new WebDirectDraw(this);
    return DD_OK;
  }

  HRESULT CreateDirectSound(IDirectSound** direct_sound) override {
    return CreateWebDirectSound(direct_sound);
  }

  // --- Used by the display objects ---------------------------------------------------------
  void SetMode(int width, int height) {
    mode_width_ = width;
    mode_height_ = height;
    pixels_.assign(static_cast<std::size_t>(width) * height, 0);
    rgba_.assign(pixels_.size(), 0);
    PageSetMode(width, height);
  }
  void SetPaletteEntries(DWORD first, DWORD count, const PALETTEENTRY* entries) {
    for (DWORD i = 0; i < count && first + i < 256; ++i) {
      const PALETTEENTRY& e = entries[i];
      // Canvas pixels are bytes R, G, B, A: little-endian words A B G R.
      colours_[first + i] =
          0xFF000000u | std::uint32_t{e.peBlue} << 16 | std::uint32_t{e.peGreen} << 8 | e.peRed;
    }
  }
  void Fill(std::uint8_t index) { std::fill(pixels_.begin(), pixels_.end(), index); }
  std::uint8_t* Pixels() { return pixels_.empty() ? nullptr : pixels_.data(); }
  int ModeWidth() const { return mode_width_; }
  int ModeHeight() const { return mode_height_; }

  // Converts the indices through the palette and puts them on the canvas.
  void Show() {
    if (pixels_.empty()) return;
    for (std::size_t i = 0; i < pixels_.size(); ++i) rgba_[i] = colours_[pixels_[i]];
    PageShow(rgba_.data(), mode_width_, mode_height_);
  }

  void ReleaseDisplay() {
    mode_width_ = mode_height_ = 0;
    pixels_.clear();
  }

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
      case kInputKey: {
        const UINT vk = static_cast<UINT>(record[1]);
        const bool down = record[2] != 0;
        const bool alt = (record[3] & kKeyAlt) != 0;
        // With Alt held, and for F10 and Alt itself, keys come as system keys.
        const bool system = alt || vk == VK_F10 || vk == VK_MENU;
        LPARAM l_param = 1;
        if (alt && (down || vk != VK_MENU)) l_param |= KF_ALTDOWN_LPARAM;
        if (down && (record[3] & kKeyRepeat)) l_param |= KF_REPEAT_LPARAM;
        if (!down) l_param |= LPARAM{3} << 30;
        const UINT message =
            down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
        PostMessageA(window, message, vk, l_param);
        return;
      }
      case kInputButton: {
        const bool down = record[2] != 0;
        if (record[1] == 0) {
          PostMessageA(window, down ? WM_LBUTTONDOWN : WM_LBUTTONUP, down ? 1 : 0, 0);
        } else if (record[1] == 2) {
          PostMessageA(window, down ? WM_RBUTTONDOWN : WM_RBUTTONUP, down ? 2 : 0, 0);
        }
        return;
      }
      case kInputActivate:
        QueueSentMessage(window, WM_ACTIVATEAPP, record[1] != 0 ? 1 : 0, 0);
        return;
      default:
        return;
    }
  }

  int mode_width_ = 0;
  int mode_height_ = 0;
  std::vector<std::uint8_t> pixels_;
  std::vector<std::uint32_t> rgba_;
  std::uint32_t colours_[256] = {};
};

HRESULT WebPalette::SetEntries(DWORD, DWORD first, DWORD count, const PALETTEENTRY* entries) {
  if (entries == nullptr || first >= 256 || count > 256 - first) return DDERR_INVALIDPARAMS;
  backend_->SetPaletteEntries(first, count, entries);
  return DD_OK;
}

HRESULT WebSurface::Blt(RECT*, IDirectDrawSurface*, RECT*, DWORD flags, DDBLTFX* fx) {
  if (!(flags & DDBLT_COLORFILL) || fx == nullptr) return DDERR_INVALIDPARAMS;
  backend_->Fill(static_cast<std::uint8_t>(fx->dwFillColor));
  backend_->Show();
  return DD_OK;
}

HRESULT WebSurface::Lock(RECT*, DDSURFACEDESC* desc, DWORD, HANDLE) {
  if (desc == nullptr || backend_->Pixels() == nullptr) return DDERR_INVALIDPARAMS;
  desc->lpSurface = backend_->Pixels();
  desc->lPitch = backend_->ModeWidth();
  desc->dwWidth = static_cast<DWORD>(backend_->ModeWidth());
  desc->dwHeight = static_cast<DWORD>(backend_->ModeHeight());
  return DD_OK;
}

HRESULT WebSurface::Unlock(void*) {
  backend_->Show();
  return DD_OK;
}

HRESULT WebDirectDraw::SetDisplayMode(DWORD width, DWORD height, DWORD bits) {
  if (bits != 8 || width == 0 || height == 0 || width > kMaxModeSide || height > kMaxModeSide) {
    return DDERR_INVALIDMODE;
  }
  backend_->SetMode(static_cast<int>(width), static_cast<int>(height));
  return DD_OK;
}

HRESULT WebDirectDraw::CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface, IUnknown*) {
  if (surface == nullptr || desc == nullptr) return DDERR_INVALIDPARAMS;
  *surface = nullptr;
  if (backend_->ModeWidth() == 0) return DDERR_GENERIC;
  *surface = new WebSurface(backend_);
  return DD_OK;
}

HRESULT WebDirectDraw::CreatePalette(DWORD, const PALETTEENTRY* entries,
                                     IDirectDrawPalette** palette, IUnknown*) {
  if (palette == nullptr) return DDERR_INVALIDPARAMS;
  if (entries != nullptr) backend_->SetPaletteEntries(0, 256, entries);
  *palette = &palette_;
  return DD_OK;
}

ULONG WebDirectDraw::Release() {
  backend_->ReleaseDisplay();
  delete this;
  return 0;
}

}  // namespace

std::unique_ptr<Backend> CreateWebBackend() {
  return std::make_unique<WebBackend>();
}
