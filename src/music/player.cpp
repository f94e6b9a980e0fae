// LoadModule, PlayerInit and PlayerFree: one load from start to end (song, then the sound
// output for PlayerInit only, then the instruments) and the release of everything a load
// acquired; the player's global state lives here.
#include "music/player.h"

#include "music/load.h"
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

// Starts a load: releases the last one and forgets its refusal and any tempo or pitch set for
// it (the tick scale).
void BeginLoad() {
  PlayerFree();
  g_song.tick_scale = 0;
  g_state_flags = STATE_NOT_LOADED;
  ClearRefusal();
}

// The song half of a load: module header, song settings, order tables and patterns. Fills
// `layout` for the instruments.
std::uint32_t LoadSong(const LoadRules& rules, XmReader& reader, char* name_buffer,
                       std::uint32_t mixing_rate, std::uint32_t options, ModuleLayout* layout) {
  std::uint32_t code = LoadSongHeader(rules, reader, name_buffer, mixing_rate, options, layout);
  if (code != PLAYER_OK) return code;
  // 1.04 keeps the patterns first and each instrument's data behind its headers; the older
  // layouts keep every instrument's headers first and all sample data behind the patterns.
  if (layout->old_layout) {
    layout->instruments = layout->first_block;
    layout->patterns = InstrumentHeadersEnd(rules, reader, *layout);
    if (layout->patterns == 0) return PLAYER_BAD_MODULE;
  } else {
    layout->patterns = layout->first_block;
  }
  std::uint64_t patterns_end = 0;
  code = LoadPatterns(rules, reader, *layout, &patterns_end);
  if (code != PLAYER_OK) return code;
  if (layout->old_layout) {
    layout->sample_data = patterns_end;
  } else {
    layout->instruments = patterns_end;
  }
  return PLAYER_OK;
}

// Ends a successful load.
void FinishLoad(std::uint32_t volume_scale) {
  g_song.volume_scale = volume_scale;
  g_state_flags.fetch_and(~STATE_NOT_LOADED);
}

}  // namespace

LoadResult LoadModule(const LoadRules& profile_rules, const void* image, std::uint32_t size,
                      char* name_buffer, std::uint32_t mixing_rate, std::uint32_t options,
                      std::uint32_t volume_scale) {
  options |= PLAYER_KEEP_MODULE;
  BeginLoad();
  XmReader reader(image, size);
  const LoadRules rules = RulesForWriter(profile_rules, reader);
  ModuleLayout layout{};
  std::uint32_t code = LoadSong(rules, reader, name_buffer, mixing_rate, options, &layout);
  if (code == PLAYER_OK) {
    // The output format bits: RenderFrames reads them.
    MarkOutputFormat(options);
    code = LoadInstruments(rules, reader, layout);
  }
  if (code != PLAYER_OK) {
    Fail(code, false, image, options);
    return {code, nullptr, PlayerRefusal()};
  }
  FinishLoad(volume_scale);
  return {PLAYER_OK, &g_song, PlayerRefusal()};
}

LoadResult LoadModule(const void* image, std::uint32_t size, char* name_buffer,
                      std::uint32_t mixing_rate, std::uint32_t options,
                      std::uint32_t volume_scale) {
  return LoadModule(ProfileFor(options).load_rules, image, size, name_buffer, mixing_rate, options,
                    volume_scale);
}

std::uint32_t PlayerInit(const void* image, std::uint32_t size, char* name_buffer, HWND window,
                         std::uint32_t mixing_rate, std::uint32_t options,
                         std::uint32_t volume_scale) {
  return PlayerInitWithRules(ProfileFor(options).load_rules, image, size, name_buffer, window,
                             mixing_rate, options, volume_scale);
}

std::uint32_t PlayerInitWithRules(const LoadRules& profile_rules, const void* image,
                                  std::uint32_t size, char* name_buffer, HWND window,
                                  std::uint32_t mixing_rate, std::uint32_t options,
                                  std::uint32_t volume_scale) {
  BeginLoad();
  XmReader reader(image, size);
  const LoadRules rules = RulesForWriter(profile_rules, reader);
  ModuleLayout layout{};
  std::uint32_t code = LoadSong(rules, reader, name_buffer, mixing_rate, options, &layout);
  if (code != PLAYER_OK) return Fail(code, false, image, options);

  // The output format bits; the sound output reads them when it opens.
  MarkOutputFormat(options);
  code = OpenSoundOutput(window, options);
  if (code != PLAYER_OK) return Fail(code, false, image, options);

  code = LoadInstruments(rules, reader, layout);
  if (code != PLAYER_OK) return Fail(code, true, image, options);

  FinishLoad(volume_scale);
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
