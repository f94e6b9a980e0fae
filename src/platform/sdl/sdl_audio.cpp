// The SDL sound device. The device is opened in the sound buffer's own format (SDL converts
// when the hardware wants another), starts paused, and its callback pulls bytes from the
// buffer, which moves the play cursor and signals the notifications it passes.
#include "platform/sdl/sdl_audio.h"

#include <SDL.h>

#include <cstdio>

#include "platform/portable/sound_stream.h"
#include "platform/sdl/sdl_trace.h"

namespace {

// Frames the device asks for at a time: about 23 ms at 44100 Hz, far below a half.
constexpr Uint16 kDeviceFrames = 1024;

class SdlSoundStream : public SoundStream {
 public:
  HRESULT Open(LoopingSoundBuffer* buffer) override {
    if (device_ != 0) return DSERR_INVALIDCALL;  // one sound buffer per device
    const WAVEFORMATEX& format = buffer->format();
    SDL_AudioSpec want = {};
    want.freq = static_cast<int>(format.nSamplesPerSec);
    want.format = format.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(format.nChannels);
    want.samples = kDeviceFrames;
    want.callback = Pull;
    want.userdata = this;
    buffer_ = buffer;  // before the device's thread exists
    SDL_AudioSpec have = {};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
      SdlTrace("audio device refused: %s", SDL_GetError());
      buffer_ = nullptr;
      return DSERR_GENERIC;
    }
    SdlTrace("audio device open: driver %s, %d Hz, %d channel(s), %d-bit",
             SDL_GetCurrentAudioDriver(), want.freq, want.channels, format.wBitsPerSample);
    return DS_OK;
  }

  HRESULT Start() override {
    SDL_PauseAudioDevice(device_, 0);
    return DS_OK;
  }

  void Pause() override { SDL_PauseAudioDevice(device_, 1); }

  void Close() override {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);  // waits for a running callback
    device_ = 0;
    buffer_ = nullptr;
    SdlTrace("audio device closed");
  }

  void Released() override {
    Close();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    delete this;
  }

 private:
  static void SDLCALL Pull(void* self, Uint8* stream, int bytes) {
    auto* device = static_cast<SdlSoundStream*>(self);
    device->buffer_->Pull(stream, static_cast<DWORD>(bytes));
  }

  SDL_AudioDeviceID device_ = 0;
  LoopingSoundBuffer* buffer_ = nullptr;
};

}  // namespace

HRESULT CreateSdlDirectSound(IDirectSound** direct_sound) {
  if (direct_sound == nullptr) return DSERR_INVALIDPARAM;
  *direct_sound = nullptr;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    SdlTrace("no audio: %s", SDL_GetError());
    return DSERR_NODRIVER;
  }
  auto* stream = new SdlSoundStream;
  const HRESULT result = CreateStreamDirectSound(stream, direct_sound);
  if (result != DS_OK) stream->Released();
  return result;
}
