// The WebAudio sound device. The page opens an audio node for the sound buffer's format; each
// time the node needs samples it calls WebAudioPull, which pulls bytes from the buffer (moving
// the play cursor and signalling the notifications it passes) and then runs the refill
// routine, which fills what those notifications ask for, all on the page's one thread.
#include "platform/web/web_audio.h"

#include <emscripten.h>

#include <cstdint>
#include <vector>

#include "platform/portable/sound_stream.h"

namespace {

// The page's node pulls through WebAudioPull and WebAudioPlayed below.
EM_JS(int, PageAudioOpen, (unsigned rate, int channels, int bits), {
  const pull = function(bytes) {
    const at = Module['_WebAudioPull'](bytes);
    return at ? HEAPU8.subarray(at, at + bytes) : null;
  };
  const played = function() {
    return Module['_WebAudioPlayed']();
  };
  return Module.page.audioOpen(rate, channels, bits, pull, played) ? 1 : 0;
});
EM_JS(void, PageAudioStart, (), { Module.page.audioStart(); });
EM_JS(void, PageAudioPause, (), { Module.page.audioPause(); });
EM_JS(void, PageAudioClose, (), { Module.page.audioClose(); });
EM_JS(int, PageAudioAvailable, (), { return Module.page.audioAvailable() ? 1 : 0; });

class WebSoundStream;
WebSoundStream* g_open_stream = nullptr;  // the stream whose node is open, if any
std::uint32_t g_last_played = 0;          // bytes the last pull played
void (*g_refill)() = nullptr;             // runs after every pull

class WebSoundStream : public SoundStream {
 public:
  HRESULT Open(LoopingSoundBuffer* buffer) override {
    if (buffer_ != nullptr || g_open_stream != nullptr) return DSERR_INVALIDCALL;
    const WAVEFORMATEX& format = buffer->format();
    if (!PageAudioOpen(format.nSamplesPerSec, format.nChannels, format.wBitsPerSample)) {
      return DSERR_NODRIVER;
    }
    buffer_ = buffer;
    g_open_stream = this;
    return DS_OK;
  }
  HRESULT Start() override {
    PageAudioStart();
    return DS_OK;
  }
  void Pause() override { PageAudioPause(); }
  void Close() override {
    if (buffer_ == nullptr) return;
    PageAudioClose();
    buffer_ = nullptr;
    g_open_stream = nullptr;
  }
  void Released() override {
    Close();
    delete this;
  }

  // Pulls `bytes` bytes into the pull buffer; returns how many of them were played.
  std::uint32_t Pull(std::uint32_t bytes) {
    pulled_.resize(bytes);
    return buffer_->Pull(pulled_.data(), bytes);
  }
  const std::uint8_t* pulled() const { return pulled_.data(); }

 private:
  LoopingSoundBuffer* buffer_ = nullptr;
  std::vector<std::uint8_t> pulled_;
};

}  // namespace

// Called by the page's audio node for the next `bytes` bytes of the sound buffer, in its
// format: where they are (valid until the next call), or null when no buffer is open.
// WebAudioPlayed then tells how many of them were played rather than silence.
extern "C" EMSCRIPTEN_KEEPALIVE const std::uint8_t* WebAudioPull(std::uint32_t bytes) {
  g_last_played = 0;
  if (g_open_stream == nullptr) return nullptr;
  g_last_played = g_open_stream->Pull(bytes);
  const std::uint8_t* pulled = g_open_stream->pulled();
  if (g_refill != nullptr) g_refill();
  return pulled;
}

extern "C" EMSCRIPTEN_KEEPALIVE std::uint32_t WebAudioPlayed() {
  return g_last_played;
}

void SetWebAudioRefill(void (*refill)()) {
  g_refill = refill;
}

HRESULT CreateWebDirectSound(IDirectSound** direct_sound) {
  if (direct_sound == nullptr) return DSERR_INVALIDPARAM;
  *direct_sound = nullptr;
  if (!PageAudioAvailable()) return DSERR_NODRIVER;
  auto* stream = new WebSoundStream;
  const HRESULT result = CreateStreamDirectSound(stream, direct_sound);
  if (result != DS_OK) stream->Released();
  return result;
}
