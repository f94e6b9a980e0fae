// The sound-only backend: SDL's clock and audio, nothing else of SDL started.
#include "platform/sdl/sdl_sound_backend.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "platform/sdl/sdl_audio.h"

namespace {

class SdlSoundBackend : public Backend {
 public:
  ~SdlSoundBackend() override { SDL_Quit(); }

  const char* Name() const override { return "sdl-sound"; }

  // No window, so no input: a wait only yields.
  void PumpEvents(bool wait) override {
    if (wait) SDL_Delay(10);
  }

  DWORD TimeMs() override { return SDL_GetTicks(); }

  int ShowMessageBox(const char* text, const char* caption, UINT) override {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    return IDOK;
  }

  [[noreturn]] void Exit(UINT exit_code) override {
    std::fflush(nullptr);
    SDL_Quit();
    std::_Exit(static_cast<int>(exit_code & 0xFF));
  }

  HRESULT CreateDirectDraw(IDirectDraw**) override { return DDERR_GENERIC; }

  HRESULT CreateDirectSound(IDirectSound** direct_sound) override {
    return CreateSdlDirectSound(direct_sound);
  }
};

}  // namespace

std::unique_ptr<Backend> CreateSdlSoundBackend() {
  if (SDL_Init(0) != 0) return nullptr;
  return std::make_unique<SdlSoundBackend>();
}
