// The DirectDraw objects shared by every backend: the DirectDraw object with the framebuffer
// and its colours, the primary surface and the palette objects.
#include "platform/portable/display_device.h"

#include <algorithm>
#include <cstring>

namespace {

// Caps each side of a mode; it also keeps the DWORD sides within int before they are cast, and
// bounds the framebuffer at 4096 * 4096 bytes.
constexpr int kMaxModeSide = 4096;
// Entries in colours_ and in ConvertFrame's colour table.
constexpr DWORD kPaletteSize = 256;

}  // namespace

// --- The primary surface: the framebuffer, locked and shown ---------------------------------

class DeviceDirectDraw::Surface final : public IDirectDrawSurface {
 public:
  // owner_ is a bare back-pointer; the DirectDraw object's destructor calls Detach, so a surface
  // that outlives it never touches freed memory.
  explicit Surface(DeviceDirectDraw* owner) : owner_(owner) {}
  // The DirectDraw object went away: every later call but Release fails.
  void Detach() { owner_ = nullptr; }

  // The device is asked before the parameters are checked, so it sees malformed calls too.
  // Rectangles and source are ignored: only a whole-surface fill is done, with the low byte of
  // dwFillColor as the palette index, and the result is shown at once.
  HRESULT Blt(RECT*, IDirectDrawSurface*, RECT*, DWORD flags, DDBLTFX* fx) override {
    if (owner_ == nullptr) return DDERR_SURFACELOST;
    if (const HRESULT refused = owner_->device_->Admit(DisplayCall::kBlt); refused != DD_OK) {
      return refused;
    }
    if (!(flags & DDBLT_COLORFILL) || fx == nullptr) return DDERR_INVALIDPARAMS;
    std::fill(owner_->pixels_.begin(), owner_->pixels_.end(),
              static_cast<std::uint8_t>(fx->dwFillColor));
    owner_->Show(ShowCause::kColourFill);
    return DD_OK;
  }
  // Hands out the framebuffer itself, one byte per pixel, so the pitch equals the width: a 640 x
  // 480 mode gives lPitch 640 over 307200 bytes. The rectangle is ignored, and a second Lock while
  // locked is not refused.
  HRESULT Lock(RECT*, DDSURFACEDESC* desc, DWORD, HANDLE) override {
    if (owner_ == nullptr) return DDERR_SURFACELOST;
    if (const HRESULT refused = owner_->device_->Admit(DisplayCall::kLock); refused != DD_OK) {
      return refused;
    }
    if (desc == nullptr) return DDERR_INVALIDPARAMS;
    desc->lpSurface = owner_->pixels_.data();
    desc->lPitch = owner_->width_;
    desc->dwWidth = static_cast<DWORD>(owner_->width_);
    desc->dwHeight = static_cast<DWORD>(owner_->height_);
    owner_->locked_ = true;
    return DD_OK;
  }
  // Shows the frame only after a matching Lock; an Unlock without one returns DDERR_INVALIDPARAMS
  // and shows nothing.
  HRESULT Unlock(void*) override {
    if (owner_ == nullptr) return DDERR_SURFACELOST;
    if (const HRESULT refused = owner_->device_->Admit(DisplayCall::kUnlock); refused != DD_OK) {
      return refused;
    }
    if (!owner_->locked_) return DDERR_INVALIDPARAMS;
    owner_->locked_ = false;
    owner_->Show(ShowCause::kFrame);
    return DD_OK;
  }
  // There is nothing to restore; only a detached surface fails, and the device is not asked.
  HRESULT Restore() override { return owner_ != nullptr ? DD_OK : DDERR_SURFACELOST; }
  // Nothing is bound: every palette object writes the same colours_, so any non-null palette is
  // accepted.
  HRESULT SetPalette(IDirectDrawPalette* palette) override {
    if (owner_ == nullptr) return DDERR_SURFACELOST;
    if (const HRESULT refused = owner_->device_->Admit(DisplayCall::kSetPalette);
        refused != DD_OK) {
      return refused;
    }
    return palette != nullptr ? DD_OK : DDERR_INVALIDPARAMS;
  }
  // Clearing the owner's pointer lets CreateSurface make a new primary surface; a detached surface
  // only deletes itself.
  ULONG Release() override {
    if (owner_ != nullptr) owner_->surface_ = nullptr;
    delete this;
    return 0;
  }

 private:
  // Private, so only Release destroys a surface.
  ~Surface() override = default;
  DeviceDirectDraw* owner_;
};

// --- A palette object: writes the screen's colours -------------------------------------------

class DeviceDirectDraw::Palette final : public IDirectDrawPalette {
 public:
  explicit Palette(DeviceDirectDraw* owner) : owner_(owner) {}

  // Writes the shared colours_ that every DisplayFrame's palette points at; no Show is called
  // here.
  HRESULT SetEntries(DWORD, DWORD first, DWORD count, const PALETTEENTRY* entries) override {
    if (const HRESULT refused = owner_->device_->Admit(DisplayCall::kSetEntries);
        refused != DD_OK) {
      return refused;
    }
    // Comparing count with kPaletteSize - first avoids overflow in first + count: first 250 allows
    // count up to 6, and 7 is refused. A count of 0 copies nothing.
    if (entries == nullptr || first >= kPaletteSize || count > kPaletteSize - first) {
      return DDERR_INVALIDPARAMS;
    }
    std::memcpy(owner_->colours_ + first, entries, count * sizeof(PALETTEENTRY));
    return DD_OK;
  }
  // Owned by the DirectDraw object, which deletes it.
  ULONG Release() override { return references_ > 0 ? --references_ : 0; }

 private:
  DeviceDirectDraw* owner_;
  // Starts at 1 and never drops below 0; reaching 0 does not delete the object.
  ULONG references_ = 1;
};

// --- The DirectDraw object ----------------------------------------------------------------------

HRESULT CreateDeviceDirectDraw(DisplayDevice* device, IDirectDraw** direct_draw) {
  // A null out-pointer is refused before the device is asked; after this point *direct_draw is
  // nullptr on every failure.
  if (direct_draw == nullptr) return DDERR_INVALIDPARAMS;
  *direct_draw = nullptr;
  if (const HRESULT refused = device->Admit(DisplayCall::kDirectDrawCreate); refused != DD_OK) {
    return refused;
  }
  *direct_draw = new DeviceDirectDraw(device);
  return DD_OK;
}

DeviceDirectDraw::DeviceDirectDraw(DisplayDevice* device) : device_(device) {}

// Palette objects are destroyed with palettes_; the surface is only detached, since its holder
// still calls Release.
DeviceDirectDraw::~DeviceDirectDraw() {
  if (surface_ != nullptr) surface_->Detach();
}

// Only remembered: a later call without DDSCL_EXCLUSIVE clears it, and SetDisplayMode then refuses
// every mode.
HRESULT DeviceDirectDraw::SetCooperativeLevel(HWND window, DWORD flags) {
  if (const HRESULT refused = device_->Admit(DisplayCall::kSetCooperativeLevel); refused != DD_OK) {
    return refused;
  }
  if (window == nullptr) return DDERR_INVALIDPARAMS;
  exclusive_ = (flags & DDSCL_EXCLUSIVE) != 0;
  return DD_OK;
}

// Every check runs before the device sees the mode. When the device refuses, the old mode and
// framebuffer stay as they were.
HRESULT DeviceDirectDraw::SetDisplayMode(DWORD width, DWORD height, DWORD bits_per_pixel) {
  if (const HRESULT refused = device_->Admit(DisplayCall::kSetDisplayMode); refused != DD_OK) {
    return refused;
  }
  if (!exclusive_ || bits_per_pixel != 8 || width == 0 || height == 0 || width > kMaxModeSide ||
      height > kMaxModeSide) {
    return DDERR_INVALIDMODE;
  }
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  if (!device_->SetMode(w, h)) return DDERR_INVALIDMODE;
  width_ = w;
  height_ = h;
  // The cast to size_t comes before the multiply. Resetting the framebuffer may move it, so a
  // pointer from an earlier Lock must not be used after a new mode, and any pending lock is
  // dropped.
  pixels_.assign(static_cast<std::size_t>(w) * h, 0);
  locked_ = false;
  return DD_OK;
}

// A primary surface needs a mode already set (width_ 0 gives DDERR_GENERIC), and only one may
// exist until it is released.
HRESULT DeviceDirectDraw::CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface,
                                        IUnknown*) {
  if (const HRESULT refused = device_->Admit(DisplayCall::kCreateSurface); refused != DD_OK) {
    return refused;
  }
  if (surface == nullptr || desc == nullptr) return DDERR_INVALIDPARAMS;
  *surface = nullptr;
  if (!(desc->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE)) return DDERR_INVALIDPARAMS;
  if (width_ == 0) return DDERR_GENERIC;
  if (surface_ != nullptr) return DDERR_PRIMARYSURFACEALREADYEXISTS;
  surface_ = new Surface(this);
  *surface = surface_;
  return DD_OK;
}

// Non-null entries must hold all 256 colours, since sizeof colours_ is copied whole; null keeps
// the current colours. Each call adds a palette object that lives until the DirectDraw object is
// released.
HRESULT DeviceDirectDraw::CreatePalette(DWORD, const PALETTEENTRY* entries,
                                        IDirectDrawPalette** palette, IUnknown*) {
  if (const HRESULT refused = device_->Admit(DisplayCall::kCreatePalette); refused != DD_OK) {
    return refused;
  }
  if (palette == nullptr) return DDERR_INVALIDPARAMS;
  if (entries != nullptr) std::memcpy(colours_, entries, sizeof colours_);
  palettes_.push_back(std::make_unique<Palette>(this));
  *palette = palettes_.back().get();
  return DD_OK;
}

// Not passed through Admit; the flags are ignored and the result is always DD_OK.
HRESULT DeviceDirectDraw::WaitForVerticalBlank(DWORD, HANDLE) {
  device_->WaitForVerticalBlank();
  return DD_OK;
}

// The device pointer is saved first, because delete this frees device_; Released runs after
// deletion, when no frame is valid.
ULONG DeviceDirectDraw::Release() {
  DisplayDevice* device = device_;
  delete this;
  device->Released();
  return 0;
}

// The frame points into pixels_ and colours_ without copying them.
void DeviceDirectDraw::Show(ShowCause cause) {
  device_->Show(DisplayFrame{pixels_.data(), width_, height_, colours_}, cause);
}

// --- Pixels for a backend
// -------------------------------------------------------------------------

std::uint32_t PackColour(BYTE red, BYTE green, BYTE blue, PixelOrder order) {
  // Red 0x12, green 0x34, blue 0x56 give 0xFF123456 for kArgb and 0xFF563412 for kAbgr.
  const std::uint32_t outer_low = order == PixelOrder::kArgb ? blue : red;
  const std::uint32_t outer_high = order == PixelOrder::kArgb ? red : blue;
  return 0xFF000000u | outer_high << 16 | std::uint32_t{green} << 8 | outer_low;
}

// Converts the 256 colours once, so each pixel costs one table lookup; source rows are width bytes
// apart, target rows target_pitch.
void ConvertFrame(const DisplayFrame& frame, PixelOrder order, void* target,
                  std::size_t target_pitch) {
  std::uint32_t colours[kPaletteSize];
  for (DWORD i = 0; i < kPaletteSize; ++i) {
    const PALETTEENTRY& entry = frame.palette[i];
    colours[i] = PackColour(entry.peRed, entry.peGreen, entry.peBlue, order);
  }
  for (int y = 0; y < frame.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(target) +
                                                 static_cast<std::size_t>(y) * target_pitch);
    const std::uint8_t* source = frame.pixels + static_cast<std::size_t>(y) * frame.width;
    for (int x = 0; x < frame.width; ++x) row[x] = colours[source[x]];
  }
}
