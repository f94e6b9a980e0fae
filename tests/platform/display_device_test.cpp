// The shared 8-bit display over a recording device: what reaches the device, what it refuses,
// a surface that outlives its DirectDraw object, and the pixel conversion the backends use.
#include "platform/portable/display_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace {

// One record per Show call. The pixels are copied and palette entry 1 is saved when the call is
// made, so a palette change made later cannot alter what a frame was shown with.
struct Shown {
  ShowCause cause;
  std::vector<std::uint8_t> pixels;
  PALETTEENTRY colour_one;
};

// Records everything the display asks of the device: mode requests, shown frames, blank waits and
// the release. A test can make it refuse one DisplayCall through Admit, or one width through
// SetMode.
class RecordingDevice : public DisplayDevice {
 public:
  // With `refused` empty the comparison is false, so every call is admitted.
  HRESULT Admit(DisplayCall call) override { return call == refused ? DDERR_GENERIC : DD_OK; }
  // Every request is recorded, including refused ones, so a test can tell which modes reached the
  // device at all. Only a width equal to refused_width is refused, and no mode has the default of
  // -1.
  bool SetMode(int width, int height) override {
    modes.emplace_back(width, height);
    return width != refused_width;
  }
  // Reads width * height bytes from frame.pixels, one byte per pixel, rows back to back.
  void Show(const DisplayFrame& frame, ShowCause cause) override {
    shown.push_back(
        Shown{cause, {frame.pixels, frame.pixels + frame.width * frame.height}, frame.palette[1]});
  }
  void WaitForVerticalBlank() override { ++blanks; }
  void Released() override { released = true; }

  std::optional<DisplayCall> refused;  // the call Admit refuses
  int refused_width = -1;
  std::vector<std::pair<int, int>> modes;
  std::vector<Shown> shown;
  int blanks = 0;
  bool released = false;
};

// Any non-null window will do: the display never looks into it.
HWND AWindow() {
  return reinterpret_cast<HWND>(std::uintptr_t{0x1000});
}

// Each test starts with a DirectDraw object over device_ at the fullscreen exclusive level, with
// no display mode set yet.
class DeviceDisplay : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateDeviceDirectDraw(&device_, &direct_draw_), DD_OK);
    ASSERT_EQ(direct_draw_->SetCooperativeLevel(AWindow(), DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE),
              DD_OK);
  }
  void TearDown() override {
    // A test that releases the object itself sets direct_draw_ to null, so it is not released
    // twice.
    if (direct_draw_ != nullptr) direct_draw_->Release();
  }
  // Uses EXPECT rather than ASSERT because gtest's ASSERT cannot return a value; on failure the
  // caller gets null.
  IDirectDrawSurface* Primary() {
    DDSURFACEDESC desc{};
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    IDirectDrawSurface* surface = nullptr;
    EXPECT_EQ(direct_draw_->CreateSurface(&desc, &surface, nullptr), DD_OK);
    return surface;
  }
  // device_ is a member of the fixture, so it is still alive when TearDown's release reaches its
  // Released.
  RecordingDevice device_;
  IDirectDraw* direct_draw_ = nullptr;
};

// 4 x 2 at 8 bits gives a pitch of 4 bytes. Entry 1 turns from green 20 to 50 while the surface is
// locked, and the unlocked frame carries 50, so it takes the palette as it is at Unlock.
TEST_F(DeviceDisplay, FillsAndUnlockedFramesReachTheDeviceWithTheLiveColours) {
  ASSERT_EQ(direct_draw_->SetDisplayMode(4, 2, 8), DD_OK);
  IDirectDrawSurface* primary = Primary();
  ASSERT_NE(primary, nullptr);
  PALETTEENTRY entries[256] = {};
  entries[1] = PALETTEENTRY{10, 20, 30, 0};
  IDirectDrawPalette* palette = nullptr;
  ASSERT_EQ(direct_draw_->CreatePalette(DDPCAPS_8BIT, entries, &palette, nullptr), DD_OK);

  DDBLTFX fill{};
  fill.dwFillColor = 7;
  ASSERT_EQ(primary->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fill), DD_OK);
  DDSURFACEDESC desc{};
  ASSERT_EQ(primary->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
  EXPECT_EQ(desc.lPitch, 4);
  EXPECT_EQ(desc.dwWidth, 4u);
  EXPECT_EQ(desc.dwHeight, 2u);
  // Eight bytes fill both rows of 4, since the pitch equals the width.
  std::memcpy(desc.lpSurface, "\1\2\3\4\5\6\7\1", 8);
  const PALETTEENTRY changed{40, 50, 60, 0};
  ASSERT_EQ(palette->SetEntries(0, 1, 1, &changed), DD_OK);
  ASSERT_EQ(primary->Unlock(desc.lpSurface), DD_OK);
  EXPECT_EQ(direct_draw_->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr), DD_OK);

  // Only the colour fill and the Unlock show a frame; Lock shows nothing.
  ASSERT_EQ(device_.shown.size(), 2u);
  EXPECT_EQ(device_.shown[0].cause, ShowCause::kColourFill);
  EXPECT_EQ(device_.shown[0].pixels, std::vector<std::uint8_t>(8, 7));
  EXPECT_EQ(device_.shown[0].colour_one.peGreen, 20);
  EXPECT_EQ(device_.shown[1].cause, ShowCause::kFrame);
  EXPECT_EQ(device_.shown[1].pixels, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 1}));
  EXPECT_EQ(device_.shown[1].colour_one.peGreen, 50);
  EXPECT_EQ(device_.blanks, 1);

  // After this release the device hears Released. The pointer is cleared so TearDown does not
  // release it again.
  primary->Release();
  direct_draw_->Release();
  direct_draw_ = nullptr;
  EXPECT_TRUE(device_.released);
}

TEST_F(DeviceDisplay, RefusesWhatTheDisplayCannotTake) {
  // A depth other than 8 and widths of 0 or 4097 are refused by the display itself, before the
  // device is asked.
  EXPECT_EQ(direct_draw_->SetDisplayMode(320, 240, 16), DDERR_INVALIDMODE);
  EXPECT_EQ(direct_draw_->SetDisplayMode(0, 240, 8), DDERR_INVALIDMODE);
  EXPECT_EQ(direct_draw_->SetDisplayMode(4097, 240, 8), DDERR_INVALIDMODE);
  EXPECT_TRUE(device_.modes.empty()) << "the device is asked only for modes the display can take";
  // Now the device refuses width 320, and the display reports that refusal as DDERR_INVALIDMODE
  // too.
  device_.refused_width = 320;
  EXPECT_EQ(direct_draw_->SetDisplayMode(320, 240, 8), DDERR_INVALIDMODE);

  DDSURFACEDESC desc{};
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  IDirectDrawSurface* surface = nullptr;
  EXPECT_EQ(direct_draw_->CreateSurface(&desc, &surface, nullptr), DDERR_GENERIC)
      << "no surface before a mode";
  ASSERT_EQ(direct_draw_->SetDisplayMode(640, 480, 8), DD_OK);
  IDirectDrawSurface* primary = Primary();
  // Only one primary surface may exist at a time.
  EXPECT_EQ(direct_draw_->CreateSurface(&desc, &surface, nullptr),
            DDERR_PRIMARYSURFACEALREADYEXISTS);
  EXPECT_EQ(primary->Unlock(nullptr), DDERR_INVALIDPARAMS) << "unlock without a lock";
  // A Blt with no flags and no effects is refused.
  EXPECT_EQ(primary->Blt(nullptr, nullptr, nullptr, 0, nullptr), DDERR_INVALIDPARAMS);

  IDirectDrawPalette* palette = nullptr;
  // Null entries are accepted when the palette is created.
  ASSERT_EQ(direct_draw_->CreatePalette(DDPCAPS_8BIT, nullptr, &palette, nullptr), DD_OK);
  PALETTEENTRY entries[2] = {};
  // Start 255 with count 2 runs past entry 255. Start 256 is refused even with a count of 0.
  EXPECT_EQ(palette->SetEntries(0, 255, 2, entries), DDERR_INVALIDPARAMS);
  EXPECT_EQ(palette->SetEntries(0, 256, 0, entries), DDERR_INVALIDPARAMS);
  EXPECT_TRUE(device_.shown.empty());
  primary->Release();
}

// DDSCL_NORMAL blocks a mode change, while DDSCL_EXCLUSIVE without DDSCL_FULLSCREEN is enough. A
// call the device refuses in Admit fails with the device's result.
TEST_F(DeviceDisplay, ModeNeedsTheExclusiveLevelAndTheDeviceCanRefuseAnyCall) {
  ASSERT_EQ(direct_draw_->SetCooperativeLevel(AWindow(), DDSCL_NORMAL), DD_OK);
  EXPECT_EQ(direct_draw_->SetDisplayMode(320, 240, 8), DDERR_INVALIDMODE);
  ASSERT_EQ(direct_draw_->SetCooperativeLevel(AWindow(), DDSCL_EXCLUSIVE), DD_OK);
  ASSERT_EQ(direct_draw_->SetDisplayMode(320, 240, 8), DD_OK);
  device_.refused = DisplayCall::kLock;
  IDirectDrawSurface* primary = Primary();
  DDSURFACEDESC desc{};
  EXPECT_EQ(primary->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DDERR_GENERIC);
  primary->Release();

  RecordingDevice refusing;
  refusing.refused = DisplayCall::kDirectDrawCreate;
  // Starts non-null so the test can see that a failed creation writes nullptr.
  IDirectDraw* none = reinterpret_cast<IDirectDraw*>(std::uintptr_t{1});
  EXPECT_EQ(CreateDeviceDirectDraw(&refusing, &none), DDERR_GENERIC);
  EXPECT_EQ(none, nullptr);
}

// Once its DirectDraw object is released, the surface reports DDERR_SURFACELOST for Lock and
// Restore, and Release is still accepted.
TEST_F(DeviceDisplay, ASurfaceOutlivingItsDirectDrawIsLostButCanBeReleased) {
  ASSERT_EQ(direct_draw_->SetDisplayMode(320, 240, 8), DD_OK);
  IDirectDrawSurface* primary = Primary();
  direct_draw_->Release();
  direct_draw_ = nullptr;
  DDSURFACEDESC desc{};
  EXPECT_EQ(primary->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
  EXPECT_EQ(primary->Restore(), DDERR_SURFACELOST);
  primary->Release();
}

// The pitch is in bytes: 12 here, which is 3 words per row for 2 pixels. Alpha is always 0xFF and
// the palette's flags byte (0x99) is ignored. ARGB packs 12,34,56 as 0xFF123456 and ABGR packs
// them as 0xFF563412.
TEST(ConvertFrame, WritesEachOrderAndKeepsToTheRows) {
  PALETTEENTRY palette[256] = {};
  palette[1] = PALETTEENTRY{0x12, 0x34, 0x56, 0x99};
  palette[2] = PALETTEENTRY{0xFF, 0x00, 0x80, 0};
  const std::uint8_t pixels[] = {1, 2, 0, 2};  // 2 x 2
  const DisplayFrame frame{pixels, 2, 2, palette};
  const struct {
    PixelOrder order;
    std::uint32_t one, two;
  } kCases[] = {
      {PixelOrder::kArgb, 0xFF123456u, 0xFFFF0080u},
      {PixelOrder::kAbgr, 0xFF563412u, 0xFF8000FFu},
  };
  for (const auto& c : kCases) {
    // Rows 3 words apart: the third word of each row is not the frame's.
    std::uint32_t target[6] = {0, 0, 0xEEEEEEEEu, 0, 0, 0xEEEEEEEEu};
    ConvertFrame(frame, c.order, target, 3 * sizeof(std::uint32_t));
    // Row 0 holds pixels {1,2}, giving one and two. Row 1 holds {0,2}; entry 0 is all zero, so it
    // becomes 0xFF000000. Words 2 and 5 lie past each row and keep 0xEEEEEEEE.
    const std::uint32_t expected[6] = {c.one, c.two, 0xEEEEEEEEu, 0xFF000000u, c.two, 0xEEEEEEEEu};
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(target[i], expected[i]) << "order " << static_cast<int>(c.order) << ", word " << i;
    }
    // The same packing as the per-pixel conversion.
    EXPECT_EQ(PackColour(0x12, 0x34, 0x56, c.order), c.one);
  }
}

}  // namespace
