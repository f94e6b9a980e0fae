// Shared set-up of the loader tests: tables built once and a helper that loads an in-memory
// module (LoadModule: no sound output, no backend).
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "music/load.h"
#include "music/load_rules.h"
#include "music/module.h"
#include "platform/portable/test_hooks.h"
#include "sound/player.h"
#include "support/xm_writer.h"
#include "test_player.h"

class LoaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { BuildPitchTables(); }
  void TearDown() override {
    PlayerFree();
    music_test::LastLoad() = {};
    FailModuleBlockAt(0);
  }

  // Loads `bytes` (kept by the caller) at 44100 Hz, mono 16-bit, volume scale 7.
  std::uint32_t Load(const std::vector<std::uint8_t>& bytes,
                     std::uint32_t options = PLAYER_16BIT | PLAYER_KEEP_MODULE,
                     char* name = nullptr) {
    image_ = bytes;  // exactly the module's size, so a read past the end is caught
    return KeepLoad(LoadModule(image_.data(), static_cast<std::uint32_t>(image_.size()), name,
                               44100, options, 7));
  }
  std::uint32_t Load(const xmw::Module& m) { return Load(xmw::WriteXm(m)); }
  // The same under explicit load rules.
  std::uint32_t Load(const std::vector<std::uint8_t>& bytes, const LoadRules& rules) {
    image_ = bytes;
    return KeepLoad(LoadModule(rules, image_.data(), static_cast<std::uint32_t>(image_.size()),
                               nullptr, 44100, PLAYER_16BIT, 7));
  }
  std::uint32_t Load(const xmw::Module& m, const LoadRules& rules) {
    return Load(xmw::WriteXm(m), rules);
  }

  std::vector<std::uint8_t> image_;
};

// A module with one instrument holding one 8-bit sample of `data`.
inline xmw::Module OneSampleModule(std::vector<std::int32_t> data) {
  xmw::Module m;
  m.instruments.resize(1);
  m.instruments[0].samples.resize(1);
  m.instruments[0].samples[0].data = std::move(data);
  return m;
}
