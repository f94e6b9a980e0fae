// The application shell: process entry, command line, window, main loop, window procedure and
// exit sequence. All of its state is one global record; everything here runs on the main
// thread (the music's streaming thread never touches it).
#pragma once

#include <cstdint>

#include "platform/win32.h"

// The exit state's values. A request (ESC or a button release) starts the exit fade; only the
// scene writes kExitLeaveNow, once that fade has reached black.
constexpr std::int32_t kExitRunning = 0;
constexpr std::int32_t kExitByEscape = 1;
constexpr std::int32_t kExitByLeftButton = 2;
constexpr std::int32_t kExitByRightButton = 3;
constexpr std::int32_t kExitLeaveNow = -1;

struct ShellState {
  HINSTANCE instance;             // from GetModuleHandleA(nullptr)
  HWND window;                    // the one window
  std::uint32_t no_sound;         // 0/1, set by "-nos"; while 1 no music player call is made
  std::uint32_t no_keys;          // 0/1, set by "-nok"; the window procedure ignores keys and mouse
  std::int32_t exit_state;        // one of the kExit values above
  std::uint32_t active;           // wParam of the last WM_ACTIVATEAPP; frames run only while 1
  std::uint32_t paused;           // 0/1, toggled by PAUSE; cleared by an exit request
  std::uint32_t frame_interval;   // least milliseconds between two frame starts
  std::uint32_t last_frame_time;  // timeGetTime at the start of the last scene frame
  std::uint32_t frame_counter;    // scene frames since the last frame-rate measure
  std::uint32_t scene_frames;     // scene frames since start-up (for tools; wraps)
  MSG message;                    // filled by PeekMessageA and GetMessageA; wParam = exit code
};

extern ShellState g_shell;

// The process entry: command line, window, display set-up, music, main loop. Needs a backend
// (SetBackend) and the command line set. Never returns; every path ends in ExitProcess.
[[noreturn]] void IntroMain();

// Reads the one option behind the quoted program path of `command_line`. Returns true when it
// asks for the help box; otherwise sets the no-sound or no-keys flag as asked.
bool ParseCommandLine(const char* command_line);

// Clears the screen, stops and frees the music, hides the window, releases DirectDraw and ends
// the process with the last message's wParam.
[[noreturn]] void RunExitSequence();

// The window procedure: activation sets the active flag, ESC and mouse-button releases ask for
// the exit fade, SPACE works the overlay, PAUSE holds the picture, WM_DESTROY runs the exit
// sequence, the window menu's keyboard access is swallowed; the rest goes to DefWindowProcA.
LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w_param, LPARAM l_param);

// One pass of the main loop once the message queue was found empty: while inactive it waits
// for a message; otherwise it runs a due frame (scene, overlay, presentation), or shows the
// held picture again while paused, and runs the exit sequence once the exit state is -1.
void MainLoopIdle();

// The help box's text, the window class name (also the help box's caption), the window title.
extern const char kHelpText[];
extern const char kWindowClassName[];
extern const char kWindowTitle[];
