/*
 * Calls WindowProc directly with a window made on the headless backend and checks how each message
 * changes the shared g_shell and g_overlay state. The table covers input: Escape asks for exit
 * state 1, left and right releases for 2 and 3, Space closes an open overlay and Pause toggles
 * pausing. With no_keys set, all of these do nothing. Separate tests cover activation, SC_KEYMENU
 * and WM_DESTROY.
 */
#include <gtest/gtest.h>

#include "shell/shell.h"
#include "support/intro_run.h"

namespace {

class WindowProcTest : public testing::Test {
 protected:
  // Registers WindowProc under the program's class name and stores the created window in
  // g_shell.window, so the procedure gets a real handle from this backend.
  void SetUp() override {
    ResetIntroState();
    SetBackend(&backend_);
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = WindowProc;
    window_class.lpszClassName = kWindowClassName;
    RegisterClassA(&window_class);
    g_shell.window = CreateWindowExA(0, kWindowClassName, kWindowTitle, 0, 0, 0, 0, 0, nullptr,
                                     nullptr, nullptr, nullptr);
  }
  HeadlessBackend backend_;
};

struct MessageCase {
  const char* name;
  UINT message;
  WPARAM w_param;
  LPARAM l_param;
  std::uint32_t no_keys;
  std::int32_t exit_state_before;
  std::uint32_t paused_before;
  std::int32_t exit_state_after;
  std::uint32_t paused_after;
  std::int32_t overlay_request_after;  // with the overlay enabled and open beforehand
  int menus_opened;
};

class WindowProcTable : public WindowProcTest, public testing::WithParamInterface<MessageCase> {};

TEST_P(WindowProcTable, HandlesTheMessage) {
  const MessageCase& c = GetParam();
  g_shell.no_keys = c.no_keys;
  g_shell.exit_state = c.exit_state_before;
  g_shell.paused = c.paused_before;
  // Each case starts with the overlay enabled and open, so an expected request of 0 or -1 shows
  // that the message changed it.
  g_overlay.enabled = 1;
  g_overlay.request = 1;
  g_overlay.height = 10;
  const LRESULT result = WindowProc(g_shell.window, c.message, c.w_param, c.l_param);
  // Every message in the table returns 0, including the system command that is passed on.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(g_shell.exit_state, c.exit_state_after);
  EXPECT_EQ(g_shell.paused, c.paused_after);
  EXPECT_EQ(g_overlay.request, c.overlay_request_after);
  EXPECT_EQ(backend_.menus_opened(), c.menus_opened);
}

// The lParam flag that marks Alt as held, used by the Alt+Space row.
constexpr LPARAM kAlt = KF_ALTDOWN_LPARAM;

// Fields follow MessageCase order. A release replaces an exit state already set, while Escape and
// Space are ignored once one is set. While paused, Escape and releases are ignored.
const MessageCase kMessages[] = {
    {"Escape", WM_KEYDOWN, VK_ESCAPE, 0, 0, 0, 0, 1, 0, 0, 0},
    {"EscapeNoKeys", WM_KEYDOWN, VK_ESCAPE, 0, 1, 0, 0, 0, 0, 1, 0},
    {"EscapeDuringExit", WM_KEYDOWN, VK_ESCAPE, 0, 0, 2, 0, 2, 0, 1, 0},
    {"SpaceClosesOpenOverlay", WM_KEYDOWN, VK_SPACE, 0, 0, 0, 0, 0, 0, -1, 0},
    {"SpaceDuringExitIgnored", WM_KEYDOWN, VK_SPACE, 0, 0, 1, 0, 1, 0, 1, 0},
    {"OtherKeyIgnored", WM_KEYDOWN, 'A', 0, 0, 0, 0, 0, 0, 1, 0},
    {"LeftRelease", WM_LBUTTONUP, 0, 0, 0, 0, 0, 2, 0, 0, 0},
    {"RightRelease", WM_RBUTTONUP, 0, 0, 0, 0, 0, 3, 0, 0, 0},
    {"ReleaseOverwritesExit", WM_RBUTTONUP, 0, 0, 0, 1, 0, 3, 0, 0, 0},
    {"ReleaseNoKeys", WM_LBUTTONUP, 0, 0, 1, 0, 0, 0, 0, 1, 0},
    {"PressChangesNothing", WM_LBUTTONDOWN, 1, 0, 0, 0, 0, 0, 0, 1, 0},
    {"PauseToggles", WM_KEYDOWN, VK_PAUSE, 0, 0, 0, 0, 0, 1, 1, 0},
    {"PauseResumes", WM_KEYDOWN, VK_PAUSE, 0, 0, 0, 1, 0, 0, 1, 0},
    {"PauseNoKeys", WM_KEYDOWN, VK_PAUSE, 0, 1, 0, 0, 0, 0, 1, 0},
    {"EscapeWhilePausedIgnored", WM_KEYDOWN, VK_ESCAPE, 0, 0, 0, 1, 0, 1, 1, 0},
    {"ReleaseWhilePausedIgnored", WM_LBUTTONUP, 0, 0, 0, 0, 1, 0, 1, 1, 0},
    {"SysKeyUpConsumed", WM_SYSKEYUP, VK_MENU, 0, 0, 0, 0, 0, 0, 1, 0},
    {"F10UpConsumed", WM_SYSKEYUP, VK_F10, 0, 0, 0, 0, 0, 0, 1, 0},
    {"KeyMenuConsumed", WM_SYSCOMMAND, SC_KEYMENU, 0, 0, 0, 0, 0, 0, 1, 0},
    {"AltSpaceConsumed", WM_SYSKEYDOWN, VK_SPACE, kAlt, 0, 0, 0, 0, 0, 1, 0},
    {"OtherSysCommandPassedOn", WM_SYSCOMMAND, 0xF020, 0, 0, 0, 0, 0, 0, 1, 0},
    {"Paint", WM_PAINT, 0, 0, 0, 0, 0, 0, 0, 1, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, WindowProcTable, testing::ValuesIn(kMessages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowProcTest, ActivationFollowsWParamAndHidesThePointer) {
  WindowProc(g_shell.window, WM_ACTIVATEAPP, 1, 0);
  EXPECT_EQ(g_shell.active, 1u);
  EXPECT_TRUE(backend_.cursor_hidden());
  EXPECT_EQ(backend_.focus_requests(), 1);
  WindowProc(g_shell.window, WM_ACTIVATEAPP, 0, 0);
  EXPECT_EQ(g_shell.active, 0u);
  // Deactivation also clears active and asks for focus again, so each WM_ACTIVATEAPP makes one
  // focus request.
  EXPECT_EQ(backend_.focus_requests(), 2);
}

TEST_F(WindowProcTest, KeyMenuWouldOpenOnlyThroughTheDefaultHandling) {
  // The default handling opens the window menu; the window procedure never lets it get there.
  DefWindowProcA(g_shell.window, WM_SYSCOMMAND, SC_KEYMENU, 0);
  EXPECT_EQ(backend_.menus_opened(), 1);
  // This value reaches the default handling, which opens the menu a second time; the table shows
  // that plain SC_KEYMENU opens none.
  WindowProc(g_shell.window, WM_SYSCOMMAND, SC_KEYMENU | 0x0001, 0);  // low bits other than 0
  EXPECT_EQ(backend_.menus_opened(), 2);
}

TEST_F(WindowProcTest, DestroyRunsTheExitSequence) {
  // ExitProcess surfaces as ProcessExit here, and its code must be the wParam of the message last
  // stored in g_shell.message.
  g_shell.message.wParam = 42;
  g_shell.no_sound = 1;
  try {
    WindowProc(g_shell.window, WM_DESTROY, 0, 0);
    FAIL() << "WM_DESTROY returned";
  } catch (const ProcessExit& exit) {
    EXPECT_EQ(exit.code, 42u);
  }
}

}  // namespace
