// PlayerInit and PlayerFree: one load from start to end (song, sound output, instruments) and
// the release of everything a load acquired; the player's global state lives here.
#include "music/player.h"

#include "music/load_rules.h"
#include "music/loader_internal.h"
#include "music/module.h"
#include "music/profile.h"
#include "music/sound_output.h"

std::atomic<std::uint32_t> g_state_flags{STATE_NOT_LOADED};
SongState g_song;
PlayerState g_player;

namespace {

// Releases the memory blocks of a load, newest first.
void ReleaseBlocks() {
  GlobalFree(g_player.sample_pool);
  GlobalFree(g_player.instruments);
  GlobalFree(g_player.pattern_block);
  GlobalFree(g_player.mix_buffer);
  g_player.sample_pool = nullptr;
  g_player.samples = nullptr;
  g_player.sample_count = 0;
  g_player.instruments = nullptr;
  g_player.instrument_count = 0;
  g_player.pattern_block = nullptr;
  g_player.mix_buffer = nullptr;
  // The channels outlive a load: drop their references into the released blocks, so that a
  // later load starts them as channels that never had a sample.
  for (ChannelRecord& ch : g_song.channels) {
    ch.sample = nullptr;
    ch.instrument = nullptr;
    ch.delayed_cell = nullptr;
  }
  g_song.row_pointer = nullptr;
  for (const PatternCell*& order : g_song.order_patterns) order = nullptr;
}

// Fails a load: releases what it acquired, newest first, and the image unless kept.
std::uint32_t Fail(std::uint32_t code, bool sound_open, const void* image, std::uint32_t options) {
  if (sound_open) CloseSoundOutput();
  ReleaseBlocks();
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
  ClearRefusal();
  XmReader reader(image, size);

  ModuleLayout layout{};
  std::uint32_t code = LoadSongHeader(rules, reader, name_buffer, mixing_rate, options, &layout);
  if (code != PLAYER_OK) return Fail(code, false, image, options);
  // 1.04 keeps the patterns first and each instrument's data behind its headers; the older
  // layouts keep every instrument's headers first and all sample data behind the patterns.
  if (layout.old_layout) {
    layout.instruments = layout.first_block;
    layout.patterns = InstrumentHeadersEnd(rules, reader, layout);
    if (layout.patterns == 0) return Fail(PLAYER_BAD_MODULE, false, image, options);
  } else {
    layout.patterns = layout.first_block;
  }
  std::uint64_t patterns_end = 0;
  code = LoadPatterns(rules, reader, layout, &patterns_end);
  if (code != PLAYER_OK) return Fail(code, false, image, options);
  if (layout.old_layout) {
    layout.sample_data = patterns_end;
  } else {
    layout.instruments = patterns_end;
  }

  // The output format bits; the sound output reads them when it opens.
  MarkOutputFormat(options);
  code = OpenSoundOutput(window, options);
  if (code != PLAYER_OK) return Fail(code, false, image, options);

  code = LoadInstruments(rules, reader, layout);
  if (code != PLAYER_OK) return Fail(code, true, image, options);

  g_song.volume_scale = volume_scale;
  g_state_flags.fetch_and(~STATE_NOT_LOADED);
  if (!(options & PLAYER_KEEP_MODULE)) GlobalFree(const_cast<void*>(image));
  return PLAYER_OK;
}

void PlayerFree() {
  if (g_state_flags & STATE_NOT_LOADED) return;
  PlayerStop();
  CloseSoundOutput();
  ReleaseBlocks();
  g_state_flags.fetch_or(STATE_NOT_LOADED);
}
