// PlayerInit and PlayerFree: the intro's one module and player, made through the C API, and
// the sound output opened for them.
#include "sound/player.h"

#include <cstring>
#include <string>

#include "api/xm_api_engine.h"
#include "sound/sound_output.h"

// STATE_NOT_LOADED is set from the start, after every failed load and after PlayerFree; only a
// PlayerInitWithRules that gets module, player and sound output all the way through clears it.
std::atomic<std::uint32_t> g_state_flags{STATE_NOT_LOADED};

namespace {

// What the intro plays; main thread only, except that the streaming thread renders the player.
struct IntroSong {
  tessaly_xm_module* module = nullptr;
  tessaly_xm_player* player = nullptr;
  // Left empty when the error code is not one of the three refusals.
  std::string refusal;  // why the last PlayerInit refused its module
};
IntroSong g_intro;

// Fails a load: releases the image unless kept.
std::uint32_t Fail(std::uint32_t code, const void* image, std::uint32_t options) {
  // fetch_or sets the bit and leaves every other flag as it was.
  g_state_flags.fetch_or(STATE_NOT_LOADED);
  // Unless PLAYER_KEEP_MODULE is set, the image is given over to this code and released with
  // GlobalFree, on failure as on success.
  if (!(options & PLAYER_KEEP_MODULE)) GlobalFree(const_cast<void*>(image));
  return code;
}

// The PlayerInit result code for a failed load or player, with the refusal it leaves.
std::uint32_t Refuse(const tessaly_xm_error& error, int invalid_as) {
  static constexpr char kRefused[] = "module: refused: ";
  const char* why = error.message;
  // A message such as "module: refused: X" is stored as just X; any other message is stored whole.
  if (std::strncmp(why, kRefused, sizeof kRefused - 1) == 0) why += sizeof kRefused - 1;
  g_intro.refusal = why;
  switch (error.code) {
    case TESSALY_XM_NOT_XM:
      return PLAYER_NOT_XM;
    case TESSALY_XM_BAD_MODULE:
      return PLAYER_BAD_MODULE;
    case TESSALY_XM_INVALID_ARGUMENT:
      // The caller picks the code: PLAYER_NOT_XM for a failed load, PLAYER_BAD_MODULE for a failed
      // player.
      return static_cast<std::uint32_t>(invalid_as);
    default:
      // Any other error code leaves no refusal text and reports PLAYER_NO_MEMORY.
      g_intro.refusal.clear();
      return PLAYER_NO_MEMORY;
  }
}

// Tracker profile only: the finer resamplers win over linear, linear over nearest.
int Interpolation(std::uint32_t options) {
  // Example: SINC16 without the tracker profile is ignored, giving linear if that bit is set, else
  // nearest if set, else mixed.
  const bool tracker = (options & PLAYER_TRACKER_PROFILE) != 0;
  if (tracker && (options & PLAYER_SINC16_INTERPOLATION)) return TESSALY_XM_INTERPOLATION_SINC16;
  if (tracker && (options & PLAYER_SINC8_INTERPOLATION)) return TESSALY_XM_INTERPOLATION_SINC8;
  if (tracker && (options & PLAYER_CUBIC_INTERPOLATION)) return TESSALY_XM_INTERPOLATION_CUBIC;
  if (options & PLAYER_LINEAR_INTERPOLATION) return TESSALY_XM_INTERPOLATION_LINEAR;
  if (options & PLAYER_NEAREST_INTERPOLATION) return TESSALY_XM_INTERPOLATION_NEAREST;
  return TESSALY_XM_INTERPOLATION_MIXED;
}

// The player configuration the PlayerInit arguments ask for.
tessaly_xm_player_config ConfigFor(std::uint32_t mixing_rate, std::uint32_t options,
                                   std::uint32_t volume_scale) {
  tessaly_xm_player_config config;
  // The library defaults are filled in first; only the fields below are overwritten.
  tessaly_xm_player_config_init(&config);
  const bool tracker = (options & PLAYER_TRACKER_PROFILE) != 0;
  config.rate = mixing_rate;
  config.channels = (options & PLAYER_STEREO) ? 2 : 1;
  config.format = (options & PLAYER_16BIT) ? TESSALY_XM_FORMAT_S16 : TESSALY_XM_FORMAT_U8;
  config.interpolation = Interpolation(options);
  // Ramping is only ever on with the tracker profile.
  config.ramping =
      tracker && (options & PLAYER_VOLUME_RAMPING) ? TESSALY_XM_RAMPING_ON : TESSALY_XM_RAMPING_OFF;
  config.volume_scale = volume_scale;
  return config;
}

}  // namespace

std::uint32_t PlayerInit(const void* image, std::uint32_t size, char* name_buffer, HWND window,
                         std::uint32_t mixing_rate, std::uint32_t options,
                         std::uint32_t volume_scale) {
  return PlayerInitWithRules(TESSALY_XM_RULES_PROFILE, image, size, name_buffer, window,
                             mixing_rate, options, volume_scale);
}

std::uint32_t PlayerInitWithRules(int rules, const void* image, std::uint32_t size,
                                  char* name_buffer, HWND window, std::uint32_t mixing_rate,
                                  std::uint32_t options, std::uint32_t volume_scale) {
  // Any previous song is torn down first; PlayerFree does nothing while STATE_NOT_LOADED is set.
  PlayerFree();
  // A plain store, which clears every other flag bit as well.
  g_state_flags = STATE_NOT_LOADED;
  g_intro.refusal.clear();
  const int profile =
      (options & PLAYER_TRACKER_PROFILE) ? TESSALY_XM_PROFILE_TRACKER : TESSALY_XM_PROFILE_INTRO;
  tessaly_xm_error error{};
  g_intro.module = tessaly_xm_load_memory(image, size, profile, rules, &error);
  if (g_intro.module == nullptr) return Fail(Refuse(error, PLAYER_NOT_XM), image, options);
  if (name_buffer != nullptr) {
    // Exactly 21 bytes are copied, so name_buffer must hold at least that many.
    std::memcpy(name_buffer, tessaly_xm_module_name(g_intro.module), 21);
  }
  const tessaly_xm_player_config config = ConfigFor(mixing_rate, options, volume_scale);
  g_intro.player = tessaly_xm_player_create(g_intro.module, &config, &error);
  if (g_intro.player == nullptr) {
    // The module is released here because no player now owns a use of it.
    tessaly_xm_module_release(g_intro.module);
    g_intro.module = nullptr;
    return Fail(Refuse(error, PLAYER_BAD_MODULE), image, options);
  }
  tessaly_xm_player_set_loops(g_intro.player, -1);
  // The output format bits; the sound output reads them when it opens.
  MarkOutputFormat(options);
  const std::uint32_t code = OpenSoundOutput(window, options, mixing_rate);
  // On an output failure both objects are undone and the output's own code is returned.
  if (code != PLAYER_OK) {
    tessaly_xm_player_destroy(g_intro.player);
    tessaly_xm_module_release(g_intro.module);
    g_intro.player = nullptr;
    g_intro.module = nullptr;
    return Fail(code, image, options);
  }
  // Cleared only once all three parts exist, so PlayerFree tears down only a complete song.
  g_state_flags.fetch_and(~STATE_NOT_LOADED);
  if (!(options & PLAYER_KEEP_MODULE)) GlobalFree(const_cast<void*>(image));
  return PLAYER_OK;
}

const char* PlayerRefusal() {
  // The pointer stays valid until the next PlayerInit or refusal changes the string.
  return g_intro.refusal.c_str();
}

tessaly_xm_player* LoadedXmPlayer() {
  return g_intro.player;
}

Player* LoadedPlayer() {
  return EnginePlayerOf(g_intro.player);
}

void PlayerFree() {
  if (g_state_flags & STATE_NOT_LOADED) return;
  // The sound output is closed before the player it renders is destroyed, and the player before
  // its module is released.
  PlayerStop();
  CloseSoundOutput();
  tessaly_xm_player_destroy(g_intro.player);
  tessaly_xm_module_release(g_intro.module);
  g_intro.player = nullptr;
  g_intro.module = nullptr;
  g_state_flags.fetch_or(STATE_NOT_LOADED);
}
