// LoadXmModule and LoadModule: one load from start to end (header and patterns, then the
// instruments and samples) into a Module that nothing changes afterwards.
#include "music/load.h"

#include <cstring>

#include "music/loader_internal.h"
#include "music/profile.h"

Module::~Module() {
  ReleaseBlock(sample_pool);
  ReleaseBlock(instruments);
  ReleaseBlock(pattern_block);
}

namespace {

// The song half of a load: module header, song settings, order tables and patterns. Fills
// `layout` for the instruments.
std::uint32_t LoadSong(const LoadRules& rules, XmReader& reader, std::uint32_t options,
                       Module& module, ModuleLayout* layout) {
  std::uint32_t code = LoadSongHeader(rules, reader, options, module, layout);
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
  code = LoadPatterns(rules, reader, *layout, module, &patterns_end);
  if (code != PLAYER_OK) return code;
  if (layout->old_layout) {
    layout->sample_data = patterns_end;
  } else {
    layout->instruments = patterns_end;
  }
  return PLAYER_OK;
}

}  // namespace

ModuleResult LoadXmModule(const LoadRules& profile_rules, const void* image, std::uint32_t size,
                          std::uint32_t options) {
  ClearRefusal();
  auto module = std::make_shared<Module>();
  XmReader reader(image, size);
  const LoadRules rules = RulesForWriter(profile_rules, reader);
  ModuleLayout layout{};
  std::uint32_t code = LoadSong(rules, reader, options, *module, &layout);
  if (code == PLAYER_OK) code = LoadInstruments(rules, reader, layout, *module);
  if (code != PLAYER_OK) return {code, nullptr, LastRefusal()};
  return {PLAYER_OK, std::move(module), ""};
}

ModuleResult LoadXmModule(const void* image, std::uint32_t size, std::uint32_t options) {
  return LoadXmModule(ProfileFor(options).load_rules, image, size, options);
}

LoadResult LoadModule(const LoadRules& rules, const void* image, std::uint32_t size,
                      char* name_buffer, std::uint32_t mixing_rate, std::uint32_t options,
                      std::uint32_t volume_scale) {
  ModuleResult loaded = LoadXmModule(rules, image, size, options);
  if (loaded.code != PLAYER_OK) return {loaded.code, nullptr, nullptr, std::move(loaded.refusal)};
  if (name_buffer != nullptr) std::memcpy(name_buffer, loaded.module->name, sizeof Module::name);
  PlayerResult made = CreatePlayer(loaded.module, mixing_rate, options, volume_scale);
  if (made.code != PLAYER_OK) return {made.code, nullptr, nullptr, std::move(made.refusal)};
  return {PLAYER_OK, std::move(loaded.module), std::move(made.player), ""};
}

LoadResult LoadModule(const void* image, std::uint32_t size, char* name_buffer,
                      std::uint32_t mixing_rate, std::uint32_t options,
                      std::uint32_t volume_scale) {
  return LoadModule(ProfileFor(options).load_rules, image, size, name_buffer, mixing_rate, options,
                    volume_scale);
}
