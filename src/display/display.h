// The display: exclusive full-screen palettised mode with its primary surface and palette
// object, the fatal-error box, presentation of the back buffer and the frame-rate measure.
// Everything here runs on the main thread.
#pragma once

#include <cstdint>

#include "platform/ddraw.h"

constexpr int kBackBufferWidth = 320;
constexpr int kBackBufferHeight = 240;
constexpr int kBackBufferSize = kBackBufferWidth * kBackBufferHeight;

struct DisplayMode {
  std::uint16_t width;  // 0 ends the table
  std::uint16_t height;
  std::uint16_t bits_per_pixel;
};

// The modes tried in order: 320x240x8, then 640x480x8.
extern const DisplayMode kModeTable[3];

// Describes the display mode and the back buffer.
struct ScreenDescription {
  std::uint32_t mode_width;      // 320 or 640
  std::uint32_t mode_height;     // 240 or 480
  std::uint32_t mode_bits;       // 8
  std::uint8_t* buffer;          // the back buffer
  std::uint32_t buffer_offset;   // bytes added to buffer before drawing starts (0)
  std::uint32_t pitch;           // pixels from one row to the next (320)
  std::uint32_t width;           // visible pixels per row (320)
  std::uint32_t height;          // rows (240)
  std::uint32_t bits_per_pixel;  // of the back buffer (8)
  std::uint32_t ink_colour;      // set font pixels (255); low byte used
  std::uint32_t paper_colour;    // clear font pixels and overlay bars (1); low byte used
};

struct DisplayState {
  ScreenDescription screen;
  std::uint32_t bytes_per_pixel;  // of the back buffer: 1 once set up, 0 before
  std::uint32_t row_stride;       // bytes_per_pixel * pitch
  std::uint32_t row_width;        // bytes_per_pixel * width
  IDirectDraw* direct_draw;
  IDirectDrawSurface* primary;
  IDirectDrawPalette* palette;
  DDSURFACEDESC surface_desc;        // creates the primary surface; refilled by every Lock
  DDBLTFX fill;                      // colour fill 0, shared with the exit sequence
  PALETTEENTRY live_palette[256];    // what the screen shows; starts black
  PALETTEENTRY target_palette[256];  // the scene palette on the 0..252 scale
  std::uint32_t last_measure_time;   // timeGetTime of the last frame-rate measure
  std::uint32_t measured_rate;       // frames per second at the last measure
  char digit_buffer[10];             // ten digits of the last TenDigits, no terminator
};

extern DisplayState g_display;
extern std::uint8_t g_back_buffer[kBackBufferSize];

extern const char kFatalCaption[];
extern const char kFatalNoDirectDraw[];
extern const char kFatalNoCooperativeLevel[];
extern const char kFatalNoDisplayMode[];
extern const char kFatalNoPrimarySurface[];
extern const char kFatalNoPalette[];
extern const char kFatalNoSetPalette[];

// Takes the screen, sets the first accepted mode, creates and clears the primary surface and the
// palette object, prepares the music (unless no sound), the scene and the overlay font. Needs
// the shell's window. Ends the process through FatalError when DirectDraw refuses a step.
void SetUpDisplay();
// Does nothing for DD_OK; otherwise releases DirectDraw, hides the window, shows the message in
// an error box (MB_ICONERROR) and ends the process with code 1.
void FatalError(HRESULT result, const char* message);
// Fills the target palette from the scene palette: each 6-bit component shifted left by two.
void ConvertPalette();
// Releases the primary surface and then the DirectDraw object (and with it the palette
// object), when they exist, and forgets them.
void ReleaseDirectDraw();

// Shows the back buffer: measures the frame rate, waits for the vertical blank, locks the
// primary surface, copies (CopyBackBuffer) and unlocks. Needs SetUpDisplay to have succeeded;
// copies nothing when the lock fails.
void PresentFrame();
// Once a second: the measured rate from the frame counter, the frame interval from it, the
// digit buffer from rate + 1, and the frame counter back to 0. Does nothing more often.
void MeasureFrameRate();
// Copies the back buffer to `surface` (rows `pitch` bytes apart): 1:1 at its top left, or each
// pixel as a 2x2 block when the mode is 640 wide. The surface must hold 240 (480) such rows.
void CopyBackBuffer(std::uint8_t* surface, std::int32_t pitch);
// Writes value's ten decimal digits, zero-padded, into the digit buffer.
void TenDigits(std::uint32_t value);
// Writes value's last four digits without leading zeros at cursor; returns the new cursor.
char* ShortNumber(std::uint32_t value, char* cursor);
// Pushes the live palette to the palette object.
void PushLivePalette();
