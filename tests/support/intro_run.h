// Runs the whole intro on the headless backend inside a test.
#pragma once

#include <cstring>
#include <string>

#include "display/display.h"
#include "overlay/overlay.h"
#include "platform/headless/headless_backend.h"
#include "platform/portable/test_hooks.h"
#include "scene/scene.h"
#include "shell/shell.h"

// Forgets everything a previous run left in the program's globals and the platform.
inline void ResetIntroState() {
  ResetPlatform();
  g_shell = ShellState{};
  std::memset(&g_display, 0, sizeof g_display);
  std::memset(g_back_buffer, 0, sizeof g_back_buffer);
  ResetOverlay();
  g_scene = SceneState{};
}

struct IntroRun {
  bool exited = false;  // ended through ExitProcess (otherwise by the clock limit)
  UINT exit_code = 0;
};

// Runs IntroMain with `command_line` until it calls ExitProcess or the backend's clock limit.
inline IntroRun RunIntro(HeadlessBackend& backend, const std::string& command_line) {
  SetBackend(&backend);
  SetCommandLineText(command_line.c_str());
  IntroRun run;
  try {
    IntroMain();
  } catch (const ProcessExit& exit) {
    run.exited = true;
    run.exit_code = exit.code;
  } catch (const HeadlessTimeLimit&) {
  }
  return run;
}
