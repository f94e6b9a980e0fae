// The key and button messages every backend posts, and the message-box kind.
#include <gtest/gtest.h>

#include "platform/headless/headless_backend.h"
#include "platform/portable/backend_calls.h"
#include "platform/portable/test_hooks.h"

namespace {

// One row per keystroke: the key, its state and modifiers, the scan code, and the message and
// lParam the backend must post.
struct KeyCase {
  const char* name;
  UINT key;
  bool down;
  bool alt;
  bool repeat;
  std::uint8_t scan_code;
  UINT message;
  LPARAM l_param;
};

// lParam follows the Windows keystroke layout: a repeat count of 1 in the low 16 bits, the scan
// code in bits 16 to 23, bit 29 for Alt held, bit 30 for the previous key state, and bit 31 for
// release. A release therefore sets both top bits whatever repeat says. The release of Alt itself
// carries no Alt bit, and F10 posts a system message without Alt.
const KeyCase kKeys[] = {
    {"PlainDown", VK_ESCAPE, true, false, false, 0x01, WM_KEYDOWN, 0x00010001},
    {"PlainUp", VK_ESCAPE, false, false, false, 0x01, WM_KEYUP, 0xC0010001},
    {"Repeat", VK_SPACE, true, false, true, 0x39, WM_KEYDOWN, 0x40390001},
    {"RepeatIgnoredOnRelease", VK_SPACE, false, false, true, 0x39, WM_KEYUP, 0xC0390001},
    {"WithAltDown", VK_F4, true, true, false, 0x3E, WM_SYSKEYDOWN, 0x203E0001},
    {"WithAltUp", VK_F4, false, true, false, 0x3E, WM_SYSKEYUP, 0xE03E0001},
    {"AltDown", VK_MENU, true, true, false, 0x38, WM_SYSKEYDOWN, 0x20380001},
    {"AltUpHasNoAltBit", VK_MENU, false, true, false, 0x38, WM_SYSKEYUP, 0xC0380001},
    {"F10IsASystemKey", VK_F10, true, false, false, 0x44, WM_SYSKEYDOWN, 0x00440001},
};

class KeyMessages : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyMessages, PostsTheSystemsMessageAndLParam) {
  const KeyCase& c = GetParam();
  // ResetPlatform on both sides keeps queued messages and backend state from leaking between
  // parameters.
  ResetPlatform();
  HeadlessBackend backend;
  SetBackend(&backend);
  // Any non-null handle value will do; it only has to come back unchanged in msg.hwnd.
  HWND window = reinterpret_cast<HWND>(std::uintptr_t{0x1000});
  PostKeyMessage(window, c.key, c.down, c.alt, c.repeat, c.scan_code);
  MSG msg{};
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, window);
  EXPECT_EQ(msg.message, c.message);
  EXPECT_EQ(msg.wParam, c.key);
  // Compared as the 32 bits a Windows lParam carries for a key.
  EXPECT_EQ(static_cast<std::uint32_t>(msg.lParam), static_cast<std::uint32_t>(c.l_param));
  ResetPlatform();
}

INSTANTIATE_TEST_SUITE_P(Table, KeyMessages, testing::ValuesIn(kKeys),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ButtonMessages, HoldTheButtonsBitWhileDown) {
  ResetPlatform();
  HeadlessBackend backend;
  SetBackend(&backend);
  HWND window = reinterpret_cast<HWND>(std::uintptr_t{0x1000});
  const struct {
    MouseButton button;
    bool down;
    UINT message;
    WPARAM w_param;
  } kCases[] = {
      {MouseButton::kLeft, true, WM_LBUTTONDOWN, MK_LBUTTON},
      {MouseButton::kLeft, false, WM_LBUTTONUP, 0},
      {MouseButton::kRight, true, WM_RBUTTONDOWN, MK_RBUTTON},
      {MouseButton::kRight, false, WM_RBUTTONUP, 0},
  };
  // Each post is read back before the next, so the queue holds one message at a time. wParam
  // carries the MK_ bit only on press, and lParam stays 0.
  for (const auto& c : kCases) {
    PostButtonMessage(window, c.button, c.down);
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, c.message);
    EXPECT_EQ(msg.wParam, c.w_param);
    EXPECT_EQ(msg.lParam, 0);
  }
  ResetPlatform();
}

// Only MB_ICONERROR makes an error box; the question and warning icon values must not be taken for
// it.
TEST(MessageBoxKind, ComesFromTheIconFlagAlone) {
  EXPECT_TRUE(IsErrorMessageBox(MB_OK | MB_ICONERROR));
  EXPECT_FALSE(IsErrorMessageBox(MB_OK));
  EXPECT_FALSE(IsErrorMessageBox(0x0020)) << "a question box";
  EXPECT_FALSE(IsErrorMessageBox(0x0030)) << "a warning box";
}

}  // namespace
