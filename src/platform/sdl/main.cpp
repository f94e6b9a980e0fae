// tessaly-intro: the intro on the desktop (SDL backend).
#include <cstdio>

#include "assets/scene_assets.h"
#include "platform/resources.h"
#include "platform/sdl/sdl_backend.h"
#include "shell/shell.h"

// Starts the SDL backend and exits with 1 if SDL cannot start; otherwise it installs the backend,
// passes on the arguments and registers the window icon under its resource number, then runs the
// intro.
int main(int argc, char** argv) {
  auto backend = CreateSdlBackend();
  if (!backend) {
    std::fputs("tessaly-intro: SDL could not be started\n", stderr);
    return 1;
  }
  SetBackend(backend.get());
  SetCommandLineFromArguments(argc, argv);
  static const IconResource icon{kWindowIcon, kWindowIconPalette};
  RegisterIconResource(IDI_WINDOW_ICON, &icon);
  IntroMain();
}
