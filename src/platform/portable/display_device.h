// The 8-bit display every backend shares: the DirectDraw object, its primary surface and
// palette objects over one framebuffer of palette indices and its 256 colours. A backend
// supplies the DisplayDevice underneath (it takes the mode, shows the frames and waits for the
// vertical blank) and converts the frames to its own pixels with ConvertFrame. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/portable/ddraw.h"

// Every call the shared objects receive, for a device to count or refuse.
enum class DisplayCall {
  kDirectDrawCreate,
  kSetCooperativeLevel,
  kSetDisplayMode,
  kCreateSurface,
  kCreatePalette,
  kSetPalette,
  kSetEntries,
  kBlt,
  kLock,
  kUnlock,
};

// What the screen shows: width x height palette indices, rows `width` bytes apart, and the 256
// colours. Both stay where they are, and change in place, until the next mode is set or the
// DirectDraw object is released, so a device may keep the frame to show it again.
struct DisplayFrame {
  const std::uint8_t* pixels;
  int width;
  int height;
  const PALETTEENTRY* palette;
};

// Why the screen shows a frame again.
enum class ShowCause {
  kColourFill,  // the surface was filled with one colour (Blt)
  kFrame,       // a frame was written and unlocked
};

// The backend's side of one DirectDraw object.
class DisplayDevice {
 public:
  virtual ~DisplayDevice() = default;
  // Every call passes here first; a failure code refuses it (and is what the call returns).
  virtual HRESULT Admit(DisplayCall) { return DD_OK; }
  // Takes a width x height mode of 8 bits per pixel (1..4096 each); false refuses it. The
  // framebuffer starts black.
  virtual bool SetMode(int width, int height) = 0;
  // Puts `frame` on the screen.
  virtual void Show(const DisplayFrame& frame, ShowCause cause) = 0;
  // Returns when a vertical blank begins.
  virtual void WaitForVerticalBlank() = 0;
  // The DirectDraw object is gone: the mode and the screen are given back, and no frame given
  // to Show is valid any more.
  virtual void Released() {}
};

// Creates a DirectDraw object served by `device`, which must outlive it. The object refuses a
// display mode until it holds the screen (SetCooperativeLevel with DDSCL_EXCLUSIVE), takes only
// 8 bits per pixel, and makes one primary surface at a time.
HRESULT CreateDeviceDirectDraw(DisplayDevice* device, IDirectDraw** direct_draw);

// The DirectDraw object of CreateDeviceDirectDraw; a device may ask it what it holds.
class DeviceDirectDraw final : public IDirectDraw {
 public:
  explicit DeviceDirectDraw(DisplayDevice* device);
  DeviceDirectDraw(const DeviceDirectDraw&) = delete;
  DeviceDirectDraw& operator=(const DeviceDirectDraw&) = delete;

  // Set by SetCooperativeLevel with DDSCL_EXCLUSIVE.
  bool exclusive() const { return exclusive_; }
  // A primary surface was made and not yet released.
  bool surface_alive() const { return surface_ != nullptr; }

  // --- IDirectDraw ------------------------------------------------------------------------
  HRESULT SetCooperativeLevel(HWND window, DWORD flags) override;
  HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bits_per_pixel) override;
  HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface,
                        IUnknown* outer) override;
  HRESULT CreatePalette(DWORD flags, const PALETTEENTRY* entries, IDirectDrawPalette** palette,
                        IUnknown* outer) override;
  HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) override;
  ULONG Release() override;

 private:
  class Surface;
  class Palette;
  ~DeviceDirectDraw() override;
  void Show(ShowCause cause);

  DisplayDevice* device_;
  bool exclusive_ = false;
  int width_ = 0;  // of the mode; 0 before one is set
  int height_ = 0;
  std::vector<std::uint8_t> pixels_;  // the framebuffer: width_ * height_ indices
  PALETTEENTRY colours_[256] = {};    // what the screen shows the indices as; starts black
  bool locked_ = false;
  Surface* surface_ = nullptr;  // the primary surface, or nullptr
  std::vector<std::unique_ptr<Palette>> palettes_;
};

// 32-bit pixels, alpha in the top byte: words 0xAARRGGBB (SDL's ARGB8888), or words
// 0xAABBGGRR (bytes R, G, B, A in a little-endian machine's memory, as a canvas takes them).
enum class PixelOrder { kArgb, kAbgr };

// One opaque pixel of `order`.
std::uint32_t PackColour(BYTE red, BYTE green, BYTE blue, PixelOrder order);
// Writes `frame` through its colours as opaque pixels of `order` to `target`, rows
// `target_pitch` bytes apart (at least frame.width * 4).
void ConvertFrame(const DisplayFrame& frame, PixelOrder order, void* target,
                  std::size_t target_pitch);
