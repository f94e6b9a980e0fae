// The sound output: what the device plays against the song rendered in one go, the player's
// states, every failure of opening and starting, the output conversion, ticks inside and
// across halves, silence, lost buffers, and stopping the streaming thread.
#include <algorithm>
#include <cstring>
#include <string>

#include "assets/embedded_module.h"
#include "music/load.h"
#include "platform/portable/test_hooks.h"
#include "sound_fixture.h"
#include "test_player.h"

namespace sound_test {
namespace {

using Calls = std::vector<std::string>;

// --- What the device plays ----------------------------------------------------------------

struct PlayCase {
  // The name is what PrintTo prints and what the instantiation's name generator turns into the
  // test's suffix, so each name must be unique and a valid test name.
  const char* name;
  // PLAYER_ flags, handed unchanged both to Load for the played run and to Reference for the
  // one-go render, so both sides use the same output format.
  std::uint32_t options;
  std::uint32_t rate;
  bool threadless = false;  // the device runs the streaming passes after each pull
};

// Lets googletest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const PlayCase& c, std::ostream* os) {
  *os << c.name;
}

// A platform without threads: no streaming thread, and a streaming pass right after each
// pull of the device, for as long as this lives.
class ThreadlessStreaming {
 public:
  // When off, the constructor touches nothing, so the destructor has nothing to undo. When on,
  // threadless mode must be set before PlayerStart runs, which is why the test builds this object
  // between Load and PlayerStart.
  ThreadlessStreaming(bool on, HeadlessBackend& backend) : on_(on) {
    if (!on_) return;
    SetStreamingThreadless(true);
    backend.OnVerticalBlank([](std::uint64_t) { StreamingPass(0); });
  }
  // Clears the threadless mode only if the constructor set it, so a threaded case never changes
  // the global setting.
  ~ThreadlessStreaming() {
    if (on_) SetStreamingThreadless(false);
  }

 private:
  bool on_;
};

class PlaysTheSong : public SoundTest, public ::testing::WithParamInterface<PlayCase> {};

// Plays the tune through the headless device for kBlanks vertical blanks, then compares every
// played byte with the same module rendered in one go from its first tick.
TEST_P(PlaysTheSong, AsRenderedInOneGo) {
  const PlayCase& c = GetParam();
  constexpr std::uint64_t kBlanks = 200;  // three seconds and a bit: several halves
  const xmw::Module tune = TuneModule();
  ASSERT_EQ(Load(tune, c.options, c.rate), PLAYER_OK);
  // Read after Load because g_sound_output.format is set by loading. Reference reloads later with
  // the same options, so the block size stays the same.
  const std::uint32_t block = g_sound_output.format.nBlockAlign;
  const ThreadlessStreaming threadless(c.threadless, *backend_);
  // Counted after Load, so the events Load opens are already included. Only the streaming thread
  // should then appear: one more handle when threaded, none when threadless.
  const std::uint32_t objects = OpenKernelObjects();
  ASSERT_EQ(PlayerStart(), PLAYER_OK);
  EXPECT_EQ(OpenKernelObjects(), objects + (c.threadless ? 0 : 1)) << "streaming threads";
  backend_->AdvanceTicks(kBlanks);
  // Stop and free before Reference, because Reference loads its own player through the same global
  // state.
  PlayerStop();
  PlayerFree();
  const std::vector<std::uint8_t> played = audio().played();

  // The device pulls rate/60 frames per blank. For example, 44100 * 200 / 60 = 147000 frames, and
  // 11025 * 200 / 60 = 36750. Both divide exactly, so the played size can be compared exactly.
  const std::uint32_t frames = static_cast<std::uint32_t>(c.rate * kBlanks / 60);
  ASSERT_EQ(played.size(), std::size_t{frames} * block);
  const std::vector<std::uint8_t> expected = Reference(tune, frames, c.options, c.rate);
  EXPECT_EQ(FirstDifference(played, expected), -1) << "played bytes differ from here";
  // Silence is byte 0 for signed 16-bit output and 128 for unsigned 8-bit output. A run that is
  // silence throughout would make the byte comparison with a broken reference meaningless.
  const std::uint8_t silence = (c.options & PLAYER_16BIT) ? 0 : 128;
  EXPECT_NE(std::count(played.begin(), played.end(), silence), static_cast<long>(played.size()))
      << "the tune came out as silence";
}

INSTANTIATE_TEST_SUITE_P(
    SoundOutput, PlaysTheSong,
    ::testing::Values(PlayCase{"intro_16bit_mono_long", kIntroOptions, 44100},
                      PlayCase{"stereo_16bit_short", PLAYER_STEREO | PLAYER_16BIT, 44100},
                      PlayCase{"mono_8bit_short", 0, 44100},
                      PlayCase{"stereo_8bit_long_22050", PLAYER_STEREO | PLAYER_LONG_BUFFER, 22050},
                      // Half a second of 16-bit mono is an odd byte count at this rate.
                      PlayCase{"mono_16bit_short_11025", PLAYER_16BIT, 11025},
                      PlayCase{"intro_threadless", kIntroOptions, 44100, true},
                      PlayCase{"stereo_8bit_short_threadless", PLAYER_STEREO, 44100, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The embedded module is loaded straight from its array rather than through the xm writer.
TEST_F(SoundTest, PlaysTheEmbeddedTuneAsRenderedInOneGo) {
  ASSERT_GT(kEmbeddedModuleSize, 0u);
  constexpr std::uint64_t kBlanks = 300;  // five seconds
  const std::uint32_t frames = static_cast<std::uint32_t>(kRate * kBlanks / 60);
  // PLAYER_KEEP_MODULE keeps the player from releasing the image. ImageIsReleasedUnlessKept shows
  // that a block is released without this flag, and this image is a static array.
  auto load = [] {
    return PlayerInit(kEmbeddedModule, kEmbeddedModuleSize, nullptr, nullptr, kRate,
                      kIntroOptions | PLAYER_KEEP_MODULE, 7);
  };
  ASSERT_EQ(load(), PLAYER_OK);
  RewindToFirstTick();
  // Two bytes per frame, because kIntroOptions is 16-bit mono.
  std::vector<std::uint8_t> expected(std::size_t{frames} * 2);
  RenderLoaded(expected.data(), frames);
  // Freed before the second load, so the played run starts from a fresh load just as the reference
  // did.
  PlayerFree();

  ASSERT_EQ(load(), PLAYER_OK);
  ASSERT_EQ(PlayerStart(), PLAYER_OK);
  backend_->AdvanceTicks(kBlanks);
  EXPECT_EQ(FirstDifference(audio().played(), expected), -1);
}

// --- States --------------------------------------------------------------------------------

TEST_F(SoundTest, StartStopAndFreeOnlyActInTheirStates) {
  // Not loaded (the output bits of an earlier load may linger until the next load).
  const std::uint32_t idle = g_state_flags.load();
  // Only the not-loaded and playing bits are checked here. The remaining bits of `idle` must then
  // stay exactly as they are through the refused calls below.
  ASSERT_EQ(idle & (STATE_NOT_LOADED | STATE_PLAYING), STATE_NOT_LOADED);
  EXPECT_EQ(PlayerStart(), PLAYER_NOT_READY) << "nothing loaded";
  EXPECT_EQ(g_state_flags.load(), idle);
  PlayerStop();
  PlayerFree();
  EXPECT_EQ(g_state_flags.load(), idle);
  EXPECT_TRUE(audio().calls().empty()) << "the device was touched while nothing was loaded";
  EXPECT_EQ(OpenKernelObjects(), base_objects_);

  ASSERT_EQ(Load(TuneModule()), PLAYER_OK);
  // Loading clears STATE_NOT_LOADED and sets no playing bit. Only the format and priority bits
  // from kIntroOptions remain.
  EXPECT_EQ(g_state_flags.load(), STATE_16BIT | STATE_HIGH_PRIORITY);
  const Calls loaded = audio().calls();
  PlayerStop();  // loaded, not playing: nothing
  EXPECT_EQ(audio().calls(), loaded);

  ASSERT_EQ(PlayerStart(), PLAYER_OK);
  EXPECT_EQ(g_state_flags.load(), STATE_16BIT | STATE_HIGH_PRIORITY | STATE_PLAYING);
  // Counted from the test's base rather than after Load: the two events are opened by Load and the
  // thread by PlayerStart.
  EXPECT_EQ(OpenKernelObjects(), base_objects_ + 3) << "two events and the thread";
  const Calls before = audio().calls();
  EXPECT_EQ(PlayerStart(), PLAYER_NOT_READY) << "already playing";
  EXPECT_EQ(g_state_flags.load(), STATE_16BIT | STATE_HIGH_PRIORITY | STATE_PLAYING);
  // The streaming thread may still be filling the buffer meanwhile (Lock, Unlock); the refused
  // start itself touches nothing.
  const Calls after = audio().calls();
  // The refused start may only be followed by the streaming thread's own Lock/Unlock pairs. So the
  // earlier calls must be a prefix of the later list, and everything after that prefix must be
  // Lock or Unlock.
  ASSERT_GE(after.size(), before.size());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
  EXPECT_TRUE(
      std::all_of(after.begin() + static_cast<std::ptrdiff_t>(before.size()), after.end(),
                  [](const std::string& call) { return call == "Lock" || call == "Unlock"; }))
      << "calls after the refused start";
  EXPECT_EQ(OpenKernelObjects(), base_objects_ + 3);

  PlayerStop();
  EXPECT_EQ(g_state_flags.load(), STATE_16BIT | STATE_HIGH_PRIORITY);
  // Stop closes only the thread handle. The two events stay open until PlayerFree.
  EXPECT_EQ(OpenKernelObjects(), base_objects_ + 2) << "the thread handle is closed";
  PlayerFree();
  EXPECT_TRUE(g_state_flags.load() & STATE_NOT_LOADED);
  EXPECT_FALSE(audio().direct_sound_alive());
  // A second PlayerFree on a freed player is expected to do nothing; the start that follows is
  // still refused.
  PlayerFree();
  EXPECT_EQ(PlayerStart(), PLAYER_NOT_READY) << "freed";
}

// LoadModule reads the same song as PlayerInit without opening the output: nothing reaches
// the device, the render is the same, and there is nothing to start.
TEST_F(SoundTest, LoadModuleTouchesNoDeviceAndRendersAsPlayerInit) {
  // Three ticks of 882 frames each, the tick length at 125 BPM and 44100 Hz that
  // A882FrameTickFitsFiftyTimesIntoAHalf asserts.
  constexpr std::uint32_t kFrames = 3 * 882;
  const std::vector<std::uint8_t> expected = Reference(TuneModule(), kFrames);
  // The snapshot is taken after Reference has opened and closed the device, so any later change in
  // the call list could only come from LoadModule.
  const Calls after_reference = audio().calls();
  const std::vector<std::uint8_t> image = xmw::WriteXm(TuneModule());
  const LoadResult loaded = LoadModule(image.data(), static_cast<std::uint32_t>(image.size()),
                                       nullptr, kRate, kIntroOptions, 7);
  ASSERT_EQ(loaded.code, PLAYER_OK) << loaded.refusal;
  ASSERT_NE(loaded.player, nullptr);
  EXPECT_EQ(loaded.refusal, "");
  EXPECT_EQ(audio().calls(), after_reference) << "LoadModule touched the device";
  EXPECT_EQ(OpenKernelObjects(), base_objects_);
  EXPECT_EQ(PlayerStart(), PLAYER_NOT_READY) << "no output is open";
  // StartRender followed by RenderFrames must produce the same bytes as Reference's
  // RewindToFirstTick followed by RenderLoaded.
  StartRender(*loaded.player);
  std::vector<std::uint8_t> out(expected.size());
  RenderFrames(*loaded.player, out.data(), kFrames);
  EXPECT_EQ(FirstDifference(out, expected), -1);
  PlayerFree();
  EXPECT_TRUE(g_state_flags.load() & STATE_NOT_LOADED);

  std::vector<std::uint8_t> bad = image;
  // Changing the first byte spoils the XM signature. The refusal must report PLAYER_NOT_XM, hand
  // back no player, and name the signature in its text.
  bad[0] = 'e';
  const LoadResult refused = LoadModule(bad.data(), static_cast<std::uint32_t>(bad.size()), nullptr,
                                        kRate, kIntroOptions, 7);
  EXPECT_EQ(refused.code, PLAYER_NOT_XM);
  EXPECT_EQ(refused.player, nullptr);
  EXPECT_NE(std::string(refused.refusal).find("signature"), std::string::npos);
}

TEST_F(SoundTest, ImageIsReleasedUnlessKept) {
  const std::vector<std::uint8_t> bytes = xmw::WriteXm(TuneModule());
  for (bool valid : {true, false}) {
    void* block = GlobalAlloc(GMEM_FIXED, bytes.size());
    std::memcpy(block, bytes.data(), bytes.size());
    // The zeroed first byte makes this copy invalid. The expectation is that the block is released
    // both when the load succeeds and when it fails with PLAYER_NOT_XM.
    if (!valid) static_cast<std::uint8_t*>(block)[0] = 0;
    // Without PLAYER_KEEP_MODULE the player releases the block; the leak checker would see it.
    EXPECT_EQ(PlayerInit(block, bytes.size(), nullptr, nullptr, 44100, PLAYER_16BIT, 7),
              valid ? PLAYER_OK : PLAYER_NOT_XM);
    PlayerFree();
  }
}

TEST_F(SoundTest, StopEndsTheThreadAndAStartRendersTheSongAnew) {
  const xmw::Module tune = TuneModule();
  // One second: 44100 frames, or 88200 bytes of 16-bit mono.
  const std::vector<std::uint8_t> first_second = Reference(tune, kRate);
  ASSERT_EQ(Load(tune), PLAYER_OK);
  ASSERT_EQ(PlayerStart(), PLAYER_OK);
  // 150 blanks are 2.5 s, or 110250 frames. Each half holds 44100 frames, so the two-half buffer
  // holds 88200. 110250 - 88200 = 22050 frames into the first half.
  backend_->AdvanceTicks(150);  // into the third half
  PlayerStop();

  // The thread runs no more: nothing is filled and nothing plays.
  const Calls calls = audio().calls();
  const std::size_t played = audio().played().size();
  backend_->AdvanceTicks(150);
  EXPECT_EQ(audio().calls(), calls);
  EXPECT_EQ(audio().played().size(), played);

  // Stop does not rewind: 150 blanks left the cursor 22050 frames into the first half, which
  // the new start has rendered from the song's beginning.
  audio().ClearPlayed();
  ASSERT_EQ(PlayerStart(), PLAYER_OK);
  backend_->AdvanceTicks(30);
  // The 30 blanks after the restart play 22050 frames (44100 bytes) starting at the cursor.
  // Because the new start rendered the song from its beginning, these are frames 22050..44099 of
  // the reference.
  const std::vector<std::uint8_t> rest_of_first_half(first_second.begin() + 2 * 22050,
                                                     first_second.begin() + 2 * 44100);
  EXPECT_EQ(FirstDifference(audio().played(), rest_of_first_half), -1);
}

TEST_F(SoundTest, StartAndStopRepeatedlyLeaveNothingBehind) {
  // Also the ThreadSanitizer run of the player's life cycle.
  const xmw::Module tune = TuneModule();
  for (int round = 0; round < 8; ++round) {
    ASSERT_EQ(Load(tune), PLAYER_OK) << round;
    for (int start = 0; start < 3; ++start) {
      ASSERT_EQ(PlayerStart(), PLAYER_OK) << round;
      // The play time varies per round and start, from 0 blanks on the very first start up to 175,
      // so stops land at different points of the fill cycle.
      backend_->AdvanceTicks(static_cast<std::uint64_t>(round * 23 + start * 7));
      PlayerStop();
    }
    // On even rounds PlayerFree runs while the player is still playing. It must then end the
    // thread as well, or the handle count checked below would be off.
    if (round % 2 == 0) {
      ASSERT_EQ(PlayerStart(), PLAYER_OK);  // freed while playing
    }
    PlayerFree();
    EXPECT_EQ(OpenKernelObjects(), base_objects_) << round;
  }
}

// --- Failures --------------------------------------------------------------------------------

struct InitFailure {
  const char* name;
  // The device step that the headless audio is told to refuse during PlayerInit.
  SoundStep step;
  std::uint32_t code;
  Calls calls;  // every device call PlayerInit made, in order
};

void PrintTo(const InitFailure& c, std::ostream* os) {
  *os << c.name;
}

class OpeningFails : public SoundTest, public ::testing::WithParamInterface<InitFailure> {};

// Each refused step must return its code, and the device calls must show every object created so
// far released in the reverse order of creation. Nothing may stay open or loaded.
TEST_P(OpeningFails, ReturnsItsCodeAndReleasesInReverseOrder) {
  const InitFailure& c = GetParam();
  audio().FailStep(c.step);
  EXPECT_EQ(Load(TuneModule()), c.code);
  EXPECT_EQ(audio().calls(), c.calls);
  EXPECT_EQ(OpenKernelObjects(), base_objects_) << "an event was left open";
  EXPECT_TRUE(g_state_flags.load() & STATE_NOT_LOADED);
  EXPECT_FALSE(audio().direct_sound_alive());
  EXPECT_EQ(PlayerStart(), PLAYER_NOT_READY);
}

// The device calls of a load, in order, up to the secondary buffer. Event creation does not appear
// in this list, as the two event cases show.
const Calls kUpToSoundBuffer = {"DirectSoundCreate", "SetCooperativeLevel", "CreatePrimaryBuffer",
                                "SetFormat", "CreateSoundBuffer"};
// Takes the list by value, so the shared prefix is never changed by appending.
Calls Then(Calls calls, std::initializer_list<const char*> more) {
  calls.insert(calls.end(), more.begin(), more.end());
  return calls;
}

// For example, a refused SetCooperativeLevel releases only the DirectSound object. A refused
// CreateSoundBuffer also releases the primary buffer, but no sound buffer, because none was made.
INSTANTIATE_TEST_SUITE_P(
    SoundOutput, OpeningFails,
    ::testing::Values(
        InitFailure{"DirectSoundCreate",
                    SoundStep::kDirectSoundCreate,
                    PLAYER_NO_DSOUND,
                    {"DirectSoundCreate"}},
        InitFailure{"SetCooperativeLevel",
                    SoundStep::kSetCooperativeLevel,
                    PLAYER_NO_DSOUND,
                    {"DirectSoundCreate", "SetCooperativeLevel", "ReleaseDirectSound"}},
        InitFailure{"CreateSoundBuffer", SoundStep::kCreateSoundBuffer, PLAYER_NO_DSOUND,
                    Then(kUpToSoundBuffer, {"ReleasePrimaryBuffer", "ReleaseDirectSound"})},
        InitFailure{"EventA", SoundStep::kCreateEventA, PLAYER_NO_EVENT,
                    Then(kUpToSoundBuffer,
                         {"ReleaseSoundBuffer", "ReleasePrimaryBuffer", "ReleaseDirectSound"})},
        InitFailure{"EventB", SoundStep::kCreateEventB, PLAYER_NO_EVENT,
                    Then(kUpToSoundBuffer,
                         {"ReleaseSoundBuffer", "ReleasePrimaryBuffer", "ReleaseDirectSound"})},
        InitFailure{"Notify", SoundStep::kQueryNotify, PLAYER_NO_NOTIFY,
                    Then(kUpToSoundBuffer, {"QueryNotify", "ReleaseSoundBuffer",
                                            "ReleasePrimaryBuffer", "ReleaseDirectSound"})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundTest, AModuleThatCannotBeHeldOpensNoOutput) {
  // The third block of a module is its sample pool: the module is whole before the output
  // opens, so nothing reaches the device.
  FailModuleBlockAt(3);
  // The failure at block 3 has to come before any device call. This shows the module is fully
  // allocated before the output opens.
  EXPECT_EQ(Load(TuneModule()), PLAYER_NO_MEMORY);
  // Reset so that later loads in this fixture can allocate all their blocks.
  FailModuleBlockAt(0);
  EXPECT_EQ(audio().calls(), Calls{});
  EXPECT_EQ(OpenKernelObjects(), base_objects_);
  EXPECT_TRUE(g_state_flags.load() & STATE_NOT_LOADED);
  EXPECT_EQ(LoadedPlayer(), nullptr);
}

TEST_F(SoundTest, APrimaryBufferIsOptional) {
  const xmw::Module tune = TuneModule();
  const std::vector<std::uint8_t> expected = Reference(tune, kRate);
  // If CreatePrimaryBuffer fails, there is nothing to release. If SetFormat fails, the primary
  // buffer already exists and is released once. In both cases the load succeeds without a primary
  // buffer and plays the reference second.
  for (SoundStep step : {SoundStep::kCreatePrimaryBuffer, SoundStep::kSetFormat}) {
    audio().ClearCalls();
    audio().ClearPlayed();
    audio().FailStep(step);
    ASSERT_EQ(Load(tune), PLAYER_OK);
    EXPECT_EQ(g_sound_output.primary_buffer, nullptr);
    const Calls calls = audio().calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CreatePrimaryBuffer"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ReleasePrimaryBuffer"),
              step == SoundStep::kSetFormat ? 1 : 0);
    ASSERT_EQ(PlayerStart(), PLAYER_OK);
    // 60 blanks are one second, matching the 44100 frames of `expected`.
    backend_->AdvanceTicks(60);
    EXPECT_EQ(FirstDifference(audio().played(), expected), -1);
    PlayerFree();
    // Cleared so that the next step's run fails only at its own step.
    audio().FailStep(step, false);
  }
}

TEST_F(SoundTest, NoThreadLeavesThePlayerLoadedAndSilent) {
  ASSERT_EQ(Load(TuneModule()), PLAYER_OK);
  audio().FailStep(SoundStep::kCreateThread);
  EXPECT_EQ(PlayerStart(), PLAYER_NO_THREAD);
  EXPECT_EQ(g_state_flags.load(), STATE_16BIT | STATE_HIGH_PRIORITY);
  // Only the two events from Load are open; no thread handle remains after the refused start.
  EXPECT_EQ(OpenKernelObjects(), base_objects_ + 2);
  const Calls calls = audio().calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Play"), 0);
  backend_->AdvanceTicks(30);
  EXPECT_TRUE(audio().played().empty());
  EXPECT_EQ(PlayerStart(), PLAYER_OK) << "the next start may succeed";
}

TEST_F(SoundTest, RefusedPlayEndsTheThreadAndAStartCanFollow) {
  const xmw::Module tune = TuneModule();
  // Two seconds, matching the 120 blanks played after the successful start.
  const std::vector<std::uint8_t> expected = Reference(tune, 2 * kRate);
  ASSERT_EQ(Load(tune), PLAYER_OK);
  audio().FailStep(SoundStep::kPlay);
  EXPECT_EQ(PlayerStart(), PLAYER_NO_PLAY);
  EXPECT_EQ(g_state_flags.load(), STATE_16BIT | STATE_HIGH_PRIORITY);
  // A refused Play must end and close the thread it started, leaving the player loaded but not
  // playing.
  EXPECT_EQ(OpenKernelObjects(), base_objects_ + 2) << "the thread was ended and closed";
  backend_->AdvanceTicks(30);
  EXPECT_TRUE(audio().played().empty());

  // No notification left over from the failed start may make the thread skip a half.
  audio().FailStep(SoundStep::kPlay, false);
  ASSERT_EQ(PlayerStart(), PLAYER_OK);
  backend_->AdvanceTicks(120);
  // If the failed start had left a notification behind, the played bytes would begin at the wrong
  // half and differ from the reference from the very first byte.
  EXPECT_EQ(FirstDifference(audio().played(), expected), -1);
}

// --- FillHalf ----------------------------------------------------------------------------------

// One voice of a constant 16-bit value at a given mixer volume: the first tick's frames show
// the conversion of value x volume.
struct ConversionCase {
  const char* name;
  bool sixteen_bit;
  std::int16_t value;
  std::uint32_t volume;
  std::int32_t expected;  // first output sample (8-bit: the unsigned byte)
};

void PrintTo(const ConversionCase& c, std::ostream* os) {
  *os << c.name;
}

class Conversion : public SoundTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(Conversion, ShiftsAndClipsTheMix) {
  const ConversionCase& c = GetParam();
  ASSERT_EQ(Load(EmptyModule(), c.sixteen_bit ? PLAYER_16BIT : 0), PLAYER_OK);
  RewindToFirstTick();
  // The voice reads this constant at step 1.0 with no fractional part, so every mixed frame of the
  // first tick is value times volume.
  std::int16_t data[3] = {c.value, c.value, c.value};
  SampleRecord sample{};
  sample.flags = SAMPLE_LOOPED;
  sample.start = data;
  sample.end = data + 2;
  sample.loop_length = 4;
  // Static, so the pointer stored in the channel stays valid for as long as the channel might read
  // it.
  static const InstrumentRecord kPlainInstrument{};  // no envelopes, no vibrato, no fadeout
  ChannelRecord& ch = TestSong().channels[0];
  ch.instrument = &kPlainInstrument;
  ch.sample = &sample;
  // The channel is set up after RewindToFirstTick, so the first tick that FillHalf renders mixes
  // this voice as it stands.
  ch.channel_flags = CHANNEL_PLAYING;
  ch.position = 0;
  ch.position_frac = 0;
  ch.step_int = 1;
  ch.step_frac = 0;
  ch.mix_volume_left = ch.mix_volume_right = c.volume;

  // Renders the half at offset 0. BufferBytes then reads exactly one tick's worth of frames from
  // that offset.
  FillHalf(0);
  const std::uint32_t first_tick = TestSong().samples_per_tick;
  const std::vector<std::uint8_t> bytes =
      BufferBytes(0, first_tick * g_sound_output.format.nBlockAlign);
  for (std::uint32_t i = 0; i < first_tick; ++i) {
    std::int32_t got;
    if (c.sixteen_bit) {
      std::int16_t v;
      std::memcpy(&v, &bytes[2 * i], 2);
      got = v;
    } else {
      got = bytes[i];
    }
    ASSERT_EQ(got, c.expected) << "frame " << i;
  }
}

// The product is shifted right by 10: 10240 * 1024 gives 10240, and 2^25 gives 32768, which clips
// to 32767. 1 * 1023 gives 0, while -1 gives -1 because the shift rounds down. 8-bit output shifts
// 8 more and adds 128, so 10240 becomes 128 + 40.
INSTANTIATE_TEST_SUITE_P(
    SoundOutput, Conversion,
    ::testing::Values(ConversionCase{"s16_10240x1024", true, 10240, 1024, 10240},
                      ConversionCase{"s16_minus_10240x1024", true, -10240, 1024, -10240},
                      ConversionCase{"s16_2pow25_clips", true, 16384, 2048, 32767},
                      ConversionCase{"s16_minus_2pow25_clips", true, -16384, 2048, -32768},
                      ConversionCase{"s16_just_below_one_step", true, 1, 1023, 0},
                      ConversionCase{"s16_minus_one_rounds_down", true, -1, 1, -1},
                      ConversionCase{"u8_zero", false, 0, 1024, 128},
                      ConversionCase{"u8_2pow25_clips", false, 16384, 2048, 255},
                      ConversionCase{"u8_minus_2pow25_clips", false, -16384, 2048, 0},
                      ConversionCase{"u8_10240x1024", false, 10240, 1024, 128 + 40}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundTest, A882FrameTickFitsFiftyTimesIntoAHalf) {
  // Speed 1: every tick reads a row, so the next row to read counts the ticks.
  ASSERT_EQ(Load(TuneModule(125, 1, 128)), PLAYER_OK);
  // 44100 / 50 = 882 frames per tick at 125 BPM.
  ASSERT_EQ(TestSong().samples_per_tick, 882u);
  // 88200 bytes of 16-bit mono are 44100 frames, which is exactly 50 ticks of 882 frames.
  ASSERT_EQ(g_sound_output.half_bytes, 88200u);
  RewindToFirstTick();  // row 0
  const PatternCell* first_row = TestModule().order_patterns[0];
  FillHalf(0);
  // With four channels, a row spans four cells. Row 0 was read by the rewind, and the 50 ticks of
  // this half read rows 1..50, leaving the pointer at row 51.
  EXPECT_EQ(TestSong().row_pointer, first_row + 51 * 4) << "rows 1..50 read during the half";
  // A full tick left means the next half starts with a fresh tick.
  EXPECT_EQ(TestPlayer().samples_left_in_tick, 882u) << "the half ended on a tick boundary";
  FillHalf(g_sound_output.half_bytes);
  EXPECT_EQ(TestSong().row_pointer, first_row + 101 * 4);
  EXPECT_EQ(TestPlayer().samples_left_in_tick, 882u);
}

TEST_F(SoundTest, ATickStraddlingTwoHalvesContinuesInTheNext) {
  // At 126 BPM a tick is 875 frames. One half holds 50 ticks (43750 frames) plus 350 frames, which
  // still counts as reading row 51.
  const xmw::Module tune = TuneModule(126, 1, 128);  // 875 frames a tick: 50.4 per half
  const std::vector<std::uint8_t> expected = Reference(tune, 2 * kRate);
  ASSERT_EQ(Load(tune), PLAYER_OK);
  ASSERT_EQ(TestSong().samples_per_tick, 875u);
  RewindToFirstTick();
  const PatternCell* first_row = TestModule().order_patterns[0];
  FillHalf(0);
  EXPECT_EQ(TestSong().row_pointer, first_row + 51 * 4);
  EXPECT_EQ(TestPlayer().samples_left_in_tick, 875u - 350u) << "350 frames of tick 51 rendered";
  FillHalf(g_sound_output.half_bytes);
  EXPECT_EQ(TestSong().row_pointer, first_row + 101 * 4);
  // The second half first finishes the 525 frames left of tick 51. Then 49 full ticks take 42875
  // frames, and 700 frames of one more tick remain: rows up to 100 are read, and 175 frames are
  // left.
  EXPECT_EQ(TestPlayer().samples_left_in_tick, 875u - 700u);

  // buffer_bytes covers both halves, 88200 frames, which is the two seconds of `expected`.
  std::vector<std::uint8_t> both = BufferBytes(0, g_sound_output.buffer_bytes);
  EXPECT_EQ(FirstDifference(both, expected), -1) << "the halves joined differ from here";
}

TEST_F(SoundTest, NoVoiceIsSilenceFromTheVeryStart) {
  struct Case {
    std::uint32_t options;
    std::uint8_t silence;
  };
  // PLAYER_STEREO without PLAYER_16BIT gives unsigned 8-bit output, whose silence is byte 128. The
  // 16-bit intro options give silence as byte 0.
  for (const Case& c : {Case{kIntroOptions, 0}, Case{PLAYER_STEREO, 128}}) {
    audio().ClearPlayed();
    ASSERT_EQ(Load(EmptyModule(), c.options), PLAYER_OK);
    // The mix buffer is not cleared when allocated.
    std::memset(TestPlayer().mix_buffer.data(), 0x5A,
                TestSong().samples_per_tick * sizeof(std::int32_t));
    ASSERT_EQ(PlayerStart(), PLAYER_OK);
    backend_->AdvanceTicks(100);
    const std::vector<std::uint8_t>& played = audio().played();
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(std::count(played.begin(), played.end(), c.silence), static_cast<long>(played.size()))
        << "options " << c.options;
    PlayerFree();
  }
}

TEST_F(SoundTest, ALostBufferIsRestoredOrItsHalfKept) {
  ASSERT_EQ(Load(TuneModule()), PLAYER_OK);
  RewindToFirstTick();
  const std::uint32_t half = g_sound_output.half_bytes;
  const std::vector<std::uint8_t> untouched = BufferBytes(0, half);

  // Restore refused: the half keeps its old contents and the song does not move.
  audio().LoseBuffer();
  // The buffer is marked lost and Restore is refused: FillHalf must stop after Restore, without
  // locking the buffer or advancing the song.
  audio().FailStep(SoundStep::kRestore);
  audio().ClearCalls();
  FillHalf(0);
  EXPECT_EQ(audio().calls(), (Calls{"Restore"}));
  // The tick counter equals a full tick, as RewindToFirstTick left it, so no frames were rendered.
  EXPECT_EQ(TestPlayer().samples_left_in_tick, TestSong().samples_per_tick);

  // Restored: the half is rendered.
  audio().FailStep(SoundStep::kRestore, false);
  audio().ClearCalls();
  FillHalf(0);
  EXPECT_EQ(audio().calls(), (Calls{"Restore", "Lock", "Unlock"}));
  // After a successful Restore, the half now holds rendered frames instead of its earlier
  // contents.
  EXPECT_NE(BufferBytes(0, half), untouched);

  // Lock refused: skipped as well.
  const std::vector<std::uint8_t> before = BufferBytes(half, half);
  const std::uint32_t left = TestPlayer().samples_left_in_tick;
  audio().FailStep(SoundStep::kLock);
  // A refused Lock must leave the second half's bytes and the tick counter exactly as they were.
  FillHalf(half);
  audio().FailStep(SoundStep::kLock, false);
  EXPECT_EQ(BufferBytes(half, half), before);
  EXPECT_EQ(TestPlayer().samples_left_in_tick, left);
}

}  // namespace
}  // namespace sound_test
