// tessaly-intro in the browser: the web backend, the command line from the page's URL options,
// and the music streamed without a thread (the page's audio node runs each streaming pass).
#include <emscripten.h>

#include "assets/scene_assets.h"
#include "overlay/overlay.h"
#include "platform/resources.h"
#include "platform/web/web_audio.h"
#include "platform/web/web_backend.h"
#include "shell/shell.h"
#include "sound/sound_output.h"

int main(int argc, char** argv) {
  static const std::unique_ptr<Backend> backend = CreateWebBackend();
  SetBackend(backend.get());
  SetCommandLineFromArguments(argc, argv);
  static const IconResource icon{kWindowIcon, kWindowIconPalette};
  RegisterIconResource(IDI_WINDOW_ICON, &icon);
  SetStreamingThreadless(true);
  SetWebAudioRefill([] { StreamingPass(0); });
  IntroMain();
}

// For the page's test hook: scene frames run so far, and whether the info overlay is drawn.
extern "C" EMSCRIPTEN_KEEPALIVE std::uint32_t WebSceneFrames() {
  return g_shell.scene_frames;
}

extern "C" EMSCRIPTEN_KEEPALIVE std::int32_t WebOverlayEnabled() {
  return g_overlay.enabled;
}
