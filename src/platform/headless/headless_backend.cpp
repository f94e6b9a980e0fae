#include "platform/headless/headless_backend.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/portable/backend_calls.h"

// --- Display objects --------------------------------------------------------------------------

class HeadlessPalette : public IDirectDrawPalette {
 public:
  explicit HeadlessPalette(HeadlessBackend* backend) : backend_(backend) {}
  HRESULT SetEntries(DWORD, DWORD first, DWORD count, const PALETTEENTRY* entries) override {
    if (entries == nullptr || first >= 256 || count > 256 - first) return DDERR_INVALIDPARAMS;
    std::memcpy(backend_->palette_ + first, entries, count * sizeof(PALETTEENTRY));
    ++backend_->palette_pushes_;
    return DD_OK;
  }
  ULONG Release() override { return --refs_; }  // owned by the DirectDraw object
  ULONG AddRef() { return ++refs_; }

 private:
  HeadlessBackend* backend_;
  ULONG refs_ = 1;
};

class HeadlessSurface : public IDirectDrawSurface {
 public:
  explicit HeadlessSurface(HeadlessBackend* backend) : backend_(backend) {
    backend_->surface_alive_ = true;
  }
  ~HeadlessSurface() override { backend_->surface_alive_ = false; }

  HRESULT Blt(RECT*, IDirectDrawSurface*, RECT*, DWORD flags, DDBLTFX* fx) override {
    if (!(flags & DDBLT_COLORFILL) || fx == nullptr) return DDERR_INVALIDPARAMS;
    std::fill(backend_->screen_.begin(), backend_->screen_.end(),
              static_cast<std::uint8_t>(fx->dwFillColor));
    ++backend_->colour_fills_;
    return DD_OK;
  }
  HRESULT Lock(RECT*, DDSURFACEDESC* desc, DWORD, HANDLE) override {
    if (desc == nullptr) return DDERR_INVALIDPARAMS;
    if (backend_->failing_.count(DisplayStep::kLock) != 0) return DDERR_SURFACELOST;
    desc->lpSurface = backend_->screen_.data();
    desc->lPitch = backend_->surface_pitch();
    desc->dwWidth = static_cast<DWORD>(backend_->mode_width_);
    desc->dwHeight = static_cast<DWORD>(backend_->mode_height_);
    backend_->locked_ = true;
    return DD_OK;
  }
  HRESULT Unlock(void*) override {
    if (!backend_->locked_) return DDERR_INVALIDPARAMS;
    backend_->locked_ = false;
    backend_->Present();
    return DD_OK;
  }
  HRESULT Restore() override { return DD_OK; }
  HRESULT SetPalette(IDirectDrawPalette* palette) override {
    if (backend_->failing_.count(DisplayStep::kSetPalette) != 0 || palette == nullptr) {
      return DDERR_GENERIC;
    }
    return DD_OK;
  }
  ULONG Release() override {
    delete this;
    return 0;
  }

 private:
  HeadlessBackend* backend_;
};

class HeadlessDirectDraw : public IDirectDraw {
 public:
  explicit HeadlessDirectDraw(HeadlessBackend* backend) : backend_(backend) {
    backend_->direct_draw_alive_ = true;
  }
  ~HeadlessDirectDraw() override {
    for (auto* palette : palettes_) delete palette;
    backend_->direct_draw_alive_ = false;
    backend_->exclusive_ = false;
    if (backend_->live_direct_draw_ == this) backend_->live_direct_draw_ = nullptr;
  }

  HRESULT SetCooperativeLevel(HWND, DWORD flags) override {
    if (backend_->failing_.count(DisplayStep::kSetCooperativeLevel) != 0) return DDERR_GENERIC;
    backend_->exclusive_ = (flags & DDSCL_EXCLUSIVE) != 0;
    return DD_OK;
  }
  HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bits) override {
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    backend_->modes_tried_.emplace_back(w, h);
    if (!backend_->exclusive_ || bits != 8 || w <= 0 || h <= 0 || w > 4096 || h > 4096 ||
        backend_->refused_modes_.count({w, h}) != 0) {
      return DDERR_INVALIDMODE;
    }
    backend_->mode_width_ = w;
    backend_->mode_height_ = h;
    backend_->screen_.assign(static_cast<std::size_t>(backend_->surface_pitch()) * h, 0);
    return DD_OK;
  }
  HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface, IUnknown*) override {
    if (surface == nullptr || desc == nullptr) return DDERR_INVALIDPARAMS;
    *surface = nullptr;
    if (backend_->failing_.count(DisplayStep::kCreateSurface) != 0) return DDERR_GENERIC;
    if (backend_->mode_width_ == 0 || !(desc->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE)) {
      return DDERR_INVALIDPARAMS;
    }
    *surface = new HeadlessSurface(backend_);
    return DD_OK;
  }
  HRESULT CreatePalette(DWORD, const PALETTEENTRY* entries, IDirectDrawPalette** palette,
                        IUnknown*) override {
    if (palette == nullptr) return DDERR_INVALIDPARAMS;
    *palette = nullptr;
    if (backend_->failing_.count(DisplayStep::kCreatePalette) != 0) return DDERR_GENERIC;
    if (entries != nullptr) std::memcpy(backend_->palette_, entries, sizeof backend_->palette_);
    auto* created = new HeadlessPalette(backend_);
    palettes_.push_back(created);
    *palette = created;
    return DD_OK;
  }
  HRESULT WaitForVerticalBlank(DWORD, HANDLE) override {
    backend_->VerticalBlank();
    return DD_OK;
  }
  ULONG Release() override {
    delete this;
    return 0;
  }

 private:
  HeadlessBackend* backend_;
  std::vector<HeadlessPalette*> palettes_;
};

// --- Backend ------------------------------------------------------------------------------------

HeadlessBackend::HeadlessBackend() {
  OnVerticalBlank([this](std::uint64_t) { audio_.VerticalBlank(); });
}

HeadlessBackend::~HeadlessBackend() {
  // A run that ended without releasing DirectDraw (WM_QUIT, an aborted test) leaves it here.
  delete live_direct_draw_;
}

void HeadlessBackend::AddInput(std::uint64_t frame, HeadlessInput input) {
  script_.push_back(ScriptEntry{frame, script_order_++, input});
  std::stable_sort(script_.begin(), script_.end(), [](const ScriptEntry& a, const ScriptEntry& b) {
    return a.frame != b.frame ? a.frame < b.frame : a.order < b.order;
  });
}

void HeadlessBackend::FailStep(DisplayStep step, bool fail) {
  if (fail) {
    failing_.insert(step);
  } else {
    failing_.erase(step);
  }
}

void HeadlessBackend::RefuseMode(int width, int height) {
  refused_modes_.insert({width, height});
}

DWORD HeadlessBackend::TimeMs() {
  return static_cast<DWORD>(start_ms_ + ticks_ * 1000 / 60);
}

void HeadlessBackend::AdvanceTicks(std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) VerticalBlank();
}

void HeadlessBackend::VerticalBlank() {
  if (tick_limit_ != 0 && ticks_ >= tick_limit_) throw HeadlessTimeLimit{ticks_};
  ++ticks_;
  for (auto& callback : on_vblank_) callback(ticks_);
}

void HeadlessBackend::Present() {
  ++presented_frames_;
  if (on_present_) {
    on_present_(PresentedFrame{ticks_, screen_.data(), mode_width_, mode_height_, surface_pitch(),
                               palette_});
  }
}

void HeadlessBackend::PumpEvents(bool wait) {
  for (;;) {
    bool delivered = false;
    while (!script_.empty() && script_.front().frame <= ticks_ + 1) {
      const HeadlessInput input = script_.front().input;
      script_.erase(script_.begin());
      Deliver(input);
      delivered = true;
    }
    if (!wait || delivered) return;
    if (script_.empty()) {
      // Nothing can ever arrive: run the clock out to its limit, or end the run now.
      while (tick_limit_ != 0) VerticalBlank();
      throw HeadlessTimeLimit{ticks_};
    }
    VerticalBlank();
  }
}

void HeadlessBackend::Deliver(HeadlessInput input) {
  HWND window = MainWindow();
  auto key = [&](UINT message, UINT vk, bool alt) {
    LPARAM l_param = 1;
    if (alt) l_param |= KF_ALTDOWN_LPARAM;
    if (message == WM_KEYUP || message == WM_SYSKEYUP) l_param |= LPARAM{3} << 30;
    PostMessageA(window, message, vk, l_param);
  };
  // A key pressed and released on its own, or while Alt is held.
  auto tap = [&](UINT vk) {
    key(WM_KEYDOWN, vk, false);
    key(WM_KEYUP, vk, false);
  };
  auto with_alt = [&](UINT vk) {
    key(WM_SYSKEYDOWN, VK_MENU, true);
    key(WM_SYSKEYDOWN, vk, true);
    key(WM_SYSKEYUP, vk, true);
    key(WM_KEYUP, VK_MENU, false);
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
      PostMessageA(window, WM_LBUTTONDOWN, 1, 0);
      PostMessageA(window, WM_LBUTTONUP, 0, 0);
      return;
    case HeadlessInput::kRightClick:
      PostMessageA(window, WM_RBUTTONDOWN, 2, 0);
      PostMessageA(window, WM_RBUTTONUP, 0, 0);
      return;
    case HeadlessInput::kLeftPress:
      PostMessageA(window, WM_LBUTTONDOWN, 1, 0);
      return;
    case HeadlessInput::kAltF4:
      return with_alt(VK_F4);
    case HeadlessInput::kAltSpace:
      return with_alt(VK_SPACE);
    case HeadlessInput::kAltAlone:
      key(WM_SYSKEYDOWN, VK_MENU, true);
      key(WM_SYSKEYUP, VK_MENU, false);
      return;
    case HeadlessInput::kF10:
      key(WM_SYSKEYDOWN, VK_F10, false);
      key(WM_SYSKEYUP, VK_F10, false);
      return;
    case HeadlessInput::kDeactivate:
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
  if (command != SW_HIDE && activate_on_show_ && !activated_once_) {
    activated_once_ = true;
    QueueSentMessage(window, WM_ACTIVATEAPP, 1, 0);
  }
}

int HeadlessBackend::ShowMessageBox(const char* text, const char* caption, UINT type) {
  boxes_.push_back(MessageBoxRecord{text, caption, type});
  if (echo_boxes_) {
    const bool error = std::strstr(caption, "ERROR") != nullptr;
    std::fprintf(error ? stderr : stdout, "%s\n%s\n", caption, text);
  }
  return IDOK;
}

void HeadlessBackend::Exit(UINT exit_code) {
  throw ProcessExit{exit_code};
}

HRESULT HeadlessBackend::CreateDirectDraw(IDirectDraw** direct_draw) {
  if (direct_draw == nullptr) return DDERR_INVALIDPARAMS;
  *direct_draw = nullptr;
  if (failing_.count(DisplayStep::kDirectDrawCreate) != 0) return DDERR_GENERIC;
  auto* created = new HeadlessDirectDraw(this);
  live_direct_draw_ = created;
  *direct_draw = created;
  return DD_OK;
}

HRESULT HeadlessBackend::CreateDirectSound(IDirectSound** direct_sound) {
  return audio_.CreateDirectSound(direct_sound);
}

bool ParseHeadlessInput(const std::string& name, HeadlessInput* input) {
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
