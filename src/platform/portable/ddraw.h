// Our own DirectDraw-style display operations (builds not on Windows): an exclusive
// full-screen palettised mode, its primary surface and a 256-entry palette object.
#pragma once

#include "platform/portable/win32.h"

constexpr HRESULT DD_OK = 0;
constexpr HRESULT DDERR_GENERIC = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT DDERR_INVALIDMODE = static_cast<HRESULT>(0x88760078u);
constexpr HRESULT DDERR_SURFACELOST = static_cast<HRESULT>(0x887601C2u);
constexpr HRESULT DDERR_INVALIDPARAMS = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DDERR_PRIMARYSURFACEALREADYEXISTS = static_cast<HRESULT>(0x88760234u);

constexpr DWORD DDSCL_FULLSCREEN = 0x00000001;
constexpr DWORD DDSCL_ALLOWMODEX = 0x00000040;
constexpr DWORD DDSCL_EXCLUSIVE = 0x00000010;
constexpr DWORD DDSCL_NORMAL = 0x00000008;

constexpr DWORD DDSD_CAPS = 0x00000001;
constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x00000200;

constexpr DWORD DDBLT_COLORFILL = 0x00000400;
constexpr DWORD DDLOCK_WAIT = 0x00000001;
constexpr DWORD DDWAITVB_BLOCKBEGIN = 0x00000001;

constexpr DWORD DDPCAPS_8BIT = 0x00000004;
constexpr DWORD DDPCAPS_ALLOW256 = 0x00000040;

struct GUID {
  DWORD data1;
  WORD data2;
  WORD data3;
  BYTE data4[8];
};

struct IUnknown;

struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};

struct DDSCAPS {
  DWORD dwCaps;
};

struct DDPIXELFORMAT {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwFourCC;
  DWORD dwRGBBitCount;
  DWORD dwRBitMask;
  DWORD dwGBitMask;
  DWORD dwBBitMask;
  DWORD dwRGBAlphaBitMask;
};

// Filled by Lock: lpSurface and lPitch describe the locked pixels.
struct DDSURFACEDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwHeight;
  DWORD dwWidth;
  LONG lPitch;
  DWORD dwBackBufferCount;
  DWORD dwRefreshRate;
  DWORD dwAlphaBitDepth;
  DWORD dwReserved;
  void* lpSurface;
  DWORD ddckCKDestOverlay[2];
  DWORD ddckCKDestBlt[2];
  DWORD ddckCKSrcOverlay[2];
  DWORD ddckCKSrcBlt[2];
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS ddsCaps;
};

struct DDBLTFX {
  DWORD dwSize;
  DWORD dwDDFX;
  DWORD dwROP;
  DWORD dwDDROP;
  DWORD dwRotationAngle;
  DWORD dwZBufferOpCode;
  DWORD dwZBufferLow;
  DWORD dwZBufferHigh;
  DWORD dwZBufferBaseDest;
  DWORD dwZDestConstBitDepth;
  DWORD dwZDestConst;
  DWORD dwZSrcConstBitDepth;
  DWORD dwZSrcConst;
  DWORD dwAlphaEdgeBlendBitDepth;
  DWORD dwAlphaEdgeBlend;
  DWORD dwReserved;
  DWORD dwAlphaDestConstBitDepth;
  DWORD dwAlphaDestConst;
  DWORD dwAlphaSrcConstBitDepth;
  DWORD dwAlphaSrcConst;
  DWORD dwFillColor;
  DWORD ddckDestColorkey[2];
  DWORD ddckSrcColorkey[2];
};

struct IDirectDrawPalette {
  virtual ~IDirectDrawPalette() = default;
  // The colours on the screen change at once; no pixel changes.
  virtual HRESULT SetEntries(DWORD flags, DWORD first, DWORD count,
                             const PALETTEENTRY* entries) = 0;
  virtual ULONG Release() = 0;
};

struct IDirectDrawSurface {
  virtual ~IDirectDrawSurface() = default;
  // With DDBLT_COLORFILL and no rectangles or source: every pixel becomes fx->dwFillColor.
  virtual HRESULT Blt(RECT* dest, IDirectDrawSurface* source, RECT* source_rect, DWORD flags,
                      DDBLTFX* fx) = 0;
  // Fills desc->lpSurface (first row, writable) and desc->lPitch (bytes between rows).
  virtual HRESULT Lock(RECT* rect, DDSURFACEDESC* desc, DWORD flags, HANDLE event) = 0;
  // Shows the written pixels.
  virtual HRESULT Unlock(void* surface) = 0;
  virtual HRESULT Restore() = 0;
  virtual HRESULT SetPalette(IDirectDrawPalette* palette) = 0;
  virtual ULONG Release() = 0;
};

struct IDirectDraw {
  virtual ~IDirectDraw() = default;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
  // DD_OK when the mode is now set; anything else when it is not (another may be tried).
  virtual HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bits_per_pixel) = 0;
  virtual HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface,
                                IUnknown* outer) = 0;
  virtual HRESULT CreatePalette(DWORD flags, const PALETTEENTRY* entries,
                                IDirectDrawPalette** palette, IUnknown* outer) = 0;
  // Returns when a vertical blank begins.
  virtual HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) = 0;
  // Releasing the object gives the display mode and the screen back, and with them the
  // palette objects it made.
  virtual ULONG Release() = 0;
};

HRESULT DirectDrawCreate(GUID* driver, IDirectDraw** direct_draw, IUnknown* outer);
