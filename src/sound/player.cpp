// PlayerInit and PlayerFree: the intro's one module and player, loaded through the engine, and
// the sound output opened for them.
#include "sound/player.h"

#include <memory>
#include <string>

#include "music/load.h"
#include "music/profile.h"
#include "sound/sound_output.h"

std::atomic<std::uint32_t> g_state_flags{STATE_NOT_LOADED};

namespace {

// What the intro plays; main thread only, except that the streaming thread renders the player.
struct IntroSong {
  std::unique_ptr<Player> player;
  std::string refusal;  // why the last PlayerInit refused its module
};
IntroSong g_intro;

// Fails a load: releases the image unless kept.
std::uint32_t Fail(std::uint32_t code, const void* image, std::uint32_t options) {
  g_state_flags.fetch_or(STATE_NOT_LOADED);
  if (!(options & PLAYER_KEEP_MODULE)) GlobalFree(const_cast<void*>(image));
  return code;
}

}  // namespace

std::uint32_t PlayerInit(const void* image, std::uint32_t size, char* name_buffer, HWND window,
                         std::uint32_t mixing_rate, std::uint32_t options,
                         std::uint32_t volume_scale) {
  return PlayerInitWithRules(ProfileFor(options).load_rules, image, size, name_buffer, window,
                             mixing_rate, options, volume_scale);
}

std::uint32_t PlayerInitWithRules(const LoadRules& rules, const void* image, std::uint32_t size,
                                  char* name_buffer, HWND window, std::uint32_t mixing_rate,
                                  std::uint32_t options, std::uint32_t volume_scale) {
  PlayerFree();
  g_state_flags = STATE_NOT_LOADED;
  g_intro.refusal.clear();
  LoadResult loaded =
      LoadModule(rules, image, size, name_buffer, mixing_rate, options, volume_scale);
  if (loaded.code != PLAYER_OK) {
    g_intro.refusal = std::move(loaded.refusal);
    return Fail(loaded.code, image, options);
  }
  g_intro.player = std::move(loaded.player);
  // The output format bits; the sound output reads them when it opens.
  MarkOutputFormat(options);
  const std::uint32_t code = OpenSoundOutput(window, options);
  if (code != PLAYER_OK) {
    g_intro.player.reset();
    return Fail(code, image, options);
  }
  g_state_flags.fetch_and(~STATE_NOT_LOADED);
  if (!(options & PLAYER_KEEP_MODULE)) GlobalFree(const_cast<void*>(image));
  return PLAYER_OK;
}

const char* PlayerRefusal() {
  return g_intro.refusal.c_str();
}

Player* LoadedPlayer() {
  return g_intro.player.get();
}

void PlayerFree() {
  if (g_state_flags & STATE_NOT_LOADED) return;
  PlayerStop();
  CloseSoundOutput();
  g_intro.player.reset();
  g_state_flags.fetch_or(STATE_NOT_LOADED);
}
