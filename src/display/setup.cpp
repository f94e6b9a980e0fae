// Display set-up: take the screen, set the first accepted mode, create the primary surface and
// the palette object, and prepare the music, the scene and the overlay font.
#include <cstring>

#include "assets/embedded_module.h"
#include "assets/scene_assets.h"
#include "display/display.h"
#include "overlay/overlay.h"
#include "scene/scene.h"
#include "shell/shell.h"
#include "sound/player.h"

DisplayState g_display{};
std::uint8_t g_back_buffer[kBackBufferSize];

const DisplayMode kModeTable[3] = {{320, 240, 8}, {640, 480, 8}, {0, 0, 0}};

const char kFatalCaption[] = "** TESSALY LOADER ERROR**";
const char kFatalNoDirectDraw[] = "FATAL: UNABLE TO CREATE DiRECTDRAW OBJECT.";
const char kFatalNoCooperativeLevel[] = "FATAL: UNABLE TO SET COOPERATiVE LEVEL.";
const char kFatalNoDisplayMode[] = "FATAL: UNABLE TO SET DiSPLAY MODE.";
const char kFatalNoPrimarySurface[] = "FATAL: UNABLE TO CREATE PRiMARY SURFACE.";
const char kFatalNoPalette[] = "FATAL: UNABLE TO CREATE PALETTE.";
const char kFatalNoSetPalette[] = "FATAL: UNABLE TO SET PALETTE.";

namespace {

constexpr std::uint32_t kMixingRate = 44100;
constexpr std::uint32_t kPlayerOptions =
    PLAYER_16BIT | PLAYER_LONG_BUFFER | PLAYER_HIGH_PRIORITY | PLAYER_KEEP_MODULE;
constexpr std::uint32_t kVolumeScale = 7;
constexpr int kModeStringStart = 6;  // right behind " V1.8 " in the status line

// Writes "WIDTHXHEIGHTXBITS " into the status line; returns the characters written.
int WriteModeString(const ScreenDescription& screen) {
  char* start = g_overlay.status_line + kModeStringStart;
  char* cursor = ShortNumber(screen.mode_width, start);
  *cursor++ = 'X';
  cursor = ShortNumber(screen.mode_height, cursor);
  *cursor++ = 'X';
  cursor = ShortNumber(screen.mode_bits, cursor);
  *cursor++ = ' ';
  return static_cast<int>(cursor - start);
}

}  // namespace

void ConvertPalette() {
  for (int i = 0; i < 256; ++i) {
    g_display.target_palette[i] = PALETTEENTRY{static_cast<BYTE>(kScenePalette[i * 3] << 2),
                                               static_cast<BYTE>(kScenePalette[i * 3 + 1] << 2),
                                               static_cast<BYTE>(kScenePalette[i * 3 + 2] << 2), 0};
  }
}

void ReleaseDirectDraw() {
  if (g_display.direct_draw == nullptr) return;
  if (g_display.primary != nullptr) {
    g_display.primary->Release();
    g_display.primary = nullptr;
  }
  g_display.direct_draw->Release();
  g_display.direct_draw = nullptr;
  g_display.palette = nullptr;  // went with the DirectDraw object
}

void FatalError(HRESULT result, const char* message) {
  if (result == DD_OK) return;
  ReleaseDirectDraw();
  ShowWindow(g_shell.window, SW_HIDE);
  MessageBoxA(nullptr, message, kFatalCaption, MB_OK | MB_ICONERROR);
  // A failed start is reported as a failure.
  ExitProcess(1);
}

void SetUpDisplay() {
  ScreenDescription& screen = g_display.screen;

  ConvertPalette();
  FatalError(DirectDrawCreate(nullptr, &g_display.direct_draw, nullptr), kFatalNoDirectDraw);
  FatalError(g_display.direct_draw->SetCooperativeLevel(
                 g_shell.window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE | DDSCL_ALLOWMODEX),
             kFatalNoCooperativeLevel);

  HRESULT mode_result = DDERR_INVALIDMODE;
  for (const DisplayMode* mode = kModeTable;; ++mode) {
    screen.mode_width = mode->width;
    screen.mode_height = mode->height;
    screen.mode_bits = mode->bits_per_pixel;
    if (mode->width == 0) break;
    mode_result =
        g_display.direct_draw->SetDisplayMode(mode->width, mode->height, mode->bits_per_pixel);
    if (mode_result == DD_OK) break;
  }
  FatalError(mode_result == DD_OK ? DD_OK : DDERR_INVALIDMODE, kFatalNoDisplayMode);

  g_overlay.mode_string_length = WriteModeString(screen);

  std::memset(&g_display.surface_desc, 0, sizeof g_display.surface_desc);
  g_display.surface_desc.dwSize = sizeof(DDSURFACEDESC);
  g_display.surface_desc.dwFlags = DDSD_CAPS;
  g_display.surface_desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  FatalError(
      g_display.direct_draw->CreateSurface(&g_display.surface_desc, &g_display.primary, nullptr),
      kFatalNoPrimarySurface);

  std::memset(&g_display.fill, 0, sizeof g_display.fill);
  g_display.fill.dwSize = sizeof(DDBLTFX);
  g_display.fill.dwFillColor = 0;
  g_display.primary->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &g_display.fill);

  if (screen.mode_bits == 8) {
    FatalError(
        g_display.direct_draw->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256,
                                             g_display.live_palette, &g_display.palette, nullptr),
        kFatalNoPalette);
    FatalError(g_display.primary->SetPalette(g_display.palette), kFatalNoSetPalette);
  }

  SetFocus(g_shell.window);
  SetCursor(nullptr);

  if (!g_shell.no_sound) {
    PlayerInit(kEmbeddedModule, kEmbeddedModuleSize, nullptr, g_shell.window, kMixingRate,
               kPlayerOptions, kVolumeScale);
  }

  screen.buffer = g_back_buffer;
  screen.buffer_offset = 0;
  screen.pitch = kBackBufferWidth;
  screen.width = kBackBufferWidth;
  screen.height = kBackBufferHeight;
  screen.bits_per_pixel = 8;
  screen.ink_colour = 255;
  screen.paper_colour = 1;
  SceneStart();

  g_display.bytes_per_pixel = screen.bits_per_pixel / 8;
  g_display.row_stride = g_display.bytes_per_pixel * screen.pitch;
  g_display.row_width = g_display.bytes_per_pixel * screen.width;

  ExpandOverlayFont();
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
}

void PushLivePalette() {
  if (g_display.palette != nullptr) {
    g_display.palette->SetEntries(0, 0, 256, g_display.live_palette);
  }
}
