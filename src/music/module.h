// The music engine's data: a loaded Module (unpacked pattern cells, order tables, instruments
// with expanded envelopes, prepared samples and the header's facts), immutable once loaded and
// shared read-only by any number of players; the replayer's SongState of one playback (song
// position, tempo and the 32 channel records), which refers to its module; and the pitch and
// waveform tables, built once and read-only.
#pragma once

#include <cstddef>
#include <cstdint>

// --- Pattern cells ---------------------------------------------------------------------------

// cell_flags bits.
constexpr std::uint8_t CELL_HAS_NOTE = 0x01;
constexpr std::uint8_t CELL_TRIGGER = 0x02;
constexpr std::uint8_t CELL_HAS_VOLUME = 0x04;
constexpr std::uint8_t CELL_HAS_VOL_EFFECT = 0x08;
constexpr std::uint8_t CELL_HAS_EFFECT = 0x10;
// Set on the cell a note delay plays when it runs out (tracker profile): its note restarts the
// envelopes even without an instrument number.
constexpr std::uint8_t CELL_RESTARTS_ENVELOPES = 0x20;

constexpr std::uint8_t NOTE_KEY_OFF = 96;      // note value of a key off
constexpr std::uint8_t NO_INSTRUMENT = 0xFF;   // cell instrument: none given, use the last
constexpr std::uint8_t DEFAULT_VOLUME = 0xFF;  // cell volume: the sample's default volume

// One unpacked pattern cell; a pattern is rows x channel_count cells, row by row.
struct PatternCell {
  std::uint8_t cell_flags;  // CELL_* bits
  std::uint8_t note;        // 0..95, 96 = key off; valid with CELL_HAS_NOTE
  std::uint8_t instrument;  // 0-based, 0xFF = none; written with every playable note
  std::uint8_t volume;      // 0..64, 0xFF = sample default; valid with CELL_HAS_VOLUME
  std::uint8_t vol_effect;  // effect code from the volume column; with CELL_HAS_VOL_EFFECT
  std::uint8_t vol_param;   // its parameter
  std::uint8_t effect;      // effect code from the effect column; with CELL_HAS_EFFECT
  std::uint8_t param;       // its parameter
};
static_assert(sizeof(PatternCell) == 8);

// --- Effect codes (the replayer's own numbering) -----------------------------------------------

constexpr std::uint8_t EFFECT_ARPEGGIO = 0x00;
constexpr std::uint8_t EFFECT_PORTA_UP = 0x01;
constexpr std::uint8_t EFFECT_PORTA_DOWN = 0x02;
constexpr std::uint8_t EFFECT_TONE_PORTA = 0x03;
constexpr std::uint8_t EFFECT_VIBRATO = 0x04;
constexpr std::uint8_t EFFECT_TONE_PORTA_VOLSLIDE = 0x05;
constexpr std::uint8_t EFFECT_VIBRATO_VOLSLIDE = 0x06;
constexpr std::uint8_t EFFECT_TREMOLO = 0x07;
constexpr std::uint8_t EFFECT_SET_PANNING = 0x08;
constexpr std::uint8_t EFFECT_SAMPLE_OFFSET = 0x09;
constexpr std::uint8_t EFFECT_VOLUME_SLIDE = 0x0A;
constexpr std::uint8_t EFFECT_SET_VOLUME = 0x0C;
constexpr std::uint8_t EFFECT_PATTERN_BREAK = 0x0D;
constexpr std::uint8_t EFFECT_SET_SPEED = 0x0E;
constexpr std::uint8_t EFFECT_SET_GLOBAL_VOLUME = 0x0F;
constexpr std::uint8_t EFFECT_XFINE_PORTA = 0x15;
constexpr std::uint8_t EFFECT_FINE_PORTA_UP = 0x16;
constexpr std::uint8_t EFFECT_FINE_PORTA_DOWN = 0x17;
constexpr std::uint8_t EFFECT_FINE_VOLSLIDE_UP = 0x1F;
constexpr std::uint8_t EFFECT_FINE_VOLSLIDE_DOWN = 0x20;
constexpr std::uint8_t EFFECT_NOTE_DELAY = 0x22;
// Codes only the tracker profile produces.
constexpr std::uint8_t EFFECT_POSITION_JUMP = 0x0B;           // Bxx
constexpr std::uint8_t EFFECT_GLOBAL_VOLSLIDE = 0x10;         // Hxy
constexpr std::uint8_t EFFECT_KEY_OFF = 0x11;                 // Kxx
constexpr std::uint8_t EFFECT_SET_ENVELOPE_POS = 0x12;        // Lxx
constexpr std::uint8_t EFFECT_PANNING_SLIDE = 0x13;           // Pxy
constexpr std::uint8_t EFFECT_MULTI_RETRIGGER = 0x14;         // Rxy
constexpr std::uint8_t EFFECT_TREMOR = 0x18;                  // Txy
constexpr std::uint8_t EFFECT_GLISSANDO = 0x19;               // E3x
constexpr std::uint8_t EFFECT_VIBRATO_WAVEFORM = 0x1A;        // E4x
constexpr std::uint8_t EFFECT_SET_FINETUNE = 0x1B;            // E5x
constexpr std::uint8_t EFFECT_PATTERN_LOOP = 0x1C;            // E6x
constexpr std::uint8_t EFFECT_TREMOLO_WAVEFORM = 0x1D;        // E7x
constexpr std::uint8_t EFFECT_RETRIGGER = 0x1E;               // E9x
constexpr std::uint8_t EFFECT_NOTE_CUT = 0x21;                // ECx
constexpr std::uint8_t EFFECT_PATTERN_DELAY = 0x23;           // EEx
constexpr std::uint8_t EFFECT_VOLCOL_SLIDE = 0x24;            // volume column 6x, 7x (no memory)
constexpr std::uint8_t EFFECT_VOLCOL_VIBRATO_SPEED = 0x25;    // volume column Ax
constexpr std::uint8_t EFFECT_VOLCOL_PANNING_SLIDE = 0x26;    // volume column Dx, Ex (no memory)
constexpr std::uint8_t EFFECT_SET_PANNING_COARSE = 0x27;      // E8x
constexpr std::uint8_t EFFECT_FINE_VOLSLIDE_UP_MEM = 0x28;    // EAx with its memory
constexpr std::uint8_t EFFECT_FINE_VOLSLIDE_DOWN_MEM = 0x29;  // EBx with its memory
constexpr std::uint8_t EFFECT_VOLCOL_VIBRATO = 0x2A;          // volume column Bx
constexpr std::uint32_t EFFECT_CODES_NAMED = 0x2B;  // 0x00..0x2A: every one has a name above
constexpr std::uint32_t EFFECT_CODE_COUNT = 0x30;   // entries of every row / tick handler table
constexpr std::uint8_t EFFECT_DROPPED = 0xFF;       // translation table entry: no effect

// --- Instruments -----------------------------------------------------------------------------

constexpr std::uint32_t ENVELOPE_TICKS = 325;    // values per envelope, ticks 0..324
constexpr std::uint16_t ENVELOPE_NONE = 0xFFFF;  // loop_end / sustain: absent
constexpr std::uint8_t ENV_VOL_ON = 0x01;        // env_flags bits
constexpr std::uint8_t ENV_PAN_ON = 0x02;
constexpr std::uint8_t KEYMAP_NONE = 0xFF;  // keymap entry of an instrument without samples

// An envelope expanded to one value per tick, ticks counted from the envelope's start.
struct Envelope {
  std::uint16_t loop_start;             // x of the loop start point (unused without a loop)
  std::uint16_t loop_end;               // x of the loop end point + 1; ENVELOPE_NONE = no loop
  std::uint16_t sustain;                // x of the sustain point; ENVELOPE_NONE = no sustain
  std::uint16_t length;                 // x of the last point + 1 (1..325)
  std::uint8_t values[ENVELOPE_TICKS];  // 0..64 per tick; panning 32 = centre
};

struct InstrumentRecord {
  std::uint8_t env_flags;            // ENV_VOL_ON | ENV_PAN_ON
  Envelope vol_env;                  // volume envelope (filled only with ENV_VOL_ON)
  Envelope pan_env;                  // panning envelope (filled only with ENV_PAN_ON)
  std::uint8_t vibrato_depth;        // auto-vibrato depth 0..255
  std::uint8_t vibrato_rate;         // auto-vibrato phase step per tick 0..255
  std::uint8_t vibrato_sweep;        // auto-vibrato sweep ticks 0..255
  std::uint32_t fadeout;             // fadeout_volume decrement per tick after release, 0..65535
  const std::int32_t* vibrato_wave;  // one of the four waveforms (type 0..3)
  std::uint8_t keymap[96];           // global sample index per note 0..95; 0xFF = none
  // Default volume and panning of the empty sample a note names (0 and 128 if it names none):
  // what the tracker profile's channel takes for a note that finds no sample to play.
  std::uint8_t empty_volume[96];
  std::uint8_t empty_panning[96];
};

// --- Samples ---------------------------------------------------------------------------------

constexpr std::uint8_t SAMPLE_LOOPED = 0x01;  // SampleRecord flags: forward or ping-pong loop
constexpr std::uint32_t MAX_SAMPLES = 255;    // non-empty samples a module may have

// A prepared sample: 16-bit signed data, ping-pong loops unrolled, one guard sample at `end`.
struct SampleRecord {
  std::uint8_t flags;           // SAMPLE_LOOPED
  std::uint8_t default_volume;  // 0..64
  std::uint8_t panning;         // 0..255, 128 = centre
  std::uint8_t zero;            // always 0
  std::int32_t pitch_offset;    // relative note x 128 + finetune (-16512..16511)
  std::uint32_t loop_length;    // played loop in bytes of 16-bit data (ping-pong: unrolled)
  std::int16_t* end;            // behind the playable data (loop end or data end); guard here
  std::int16_t* start;          // first 16-bit sample
  std::int8_t relative_note;    // semitones added to every note (-96..95)
  std::int8_t finetune;         // 1/128 semitones (-128..127)
};

// --- Channels --------------------------------------------------------------------------------

constexpr std::uint32_t MAX_CHANNELS = 32;

// channel_flags bits.
constexpr std::uint8_t CHANNEL_PLAYING = 0x01;
constexpr std::uint8_t CHANNEL_RELEASED = 0x02;
constexpr std::uint8_t CHANNEL_VOL_EFFECT_RUNS = 0x04;
constexpr std::uint8_t CHANNEL_EFFECT_RUNS = 0x08;
constexpr std::uint8_t CHANNEL_KEY_OFF = 0x10;
constexpr std::uint8_t CHANNEL_DELAY_DUE = 0x20;      // a note delay ran out on this tick
constexpr std::uint8_t CHANNEL_JUST_RELEASED = 0x40;  // a key off on this row tick (tracker)
constexpr std::uint8_t CHANNEL_TREMOR_MUTED = 0x80;   // a tremor's off phase (tracker profile)

// An effect held for the later ticks of its row.
struct EffectSlot {
  std::uint8_t code;   // effect code 0x00..0x2A (EFFECT_*)
  std::uint8_t param;  // parameter after memory substitution
};

// One pattern channel = one voice.
struct ChannelRecord {
  const SampleRecord* sample;            // sample being played; null until the first trigger
  const InstrumentRecord* instrument;    // instrument of the last successful trigger
  std::int32_t pitch;                    // base pitch, 128 per semitone; never clamped itself
  std::int32_t effect_pitch_offset;      // vibrato / arpeggio offset; 0 at every row tick
  std::int32_t autovib_pitch_offset;     // instrument auto-vibrato offset
  std::uint32_t fadeout_volume;          // 0..32768; 32768 at the trigger
  std::uint32_t position;                // index of the current 16-bit sample
  std::uint32_t mix_volume_left;         // final volume x volume_scale; the only one in mono
  std::uint32_t mix_volume_right;        // final volume x volume_scale
  std::uint32_t step_int;                // integer part of the step per output frame
  std::uint32_t step_frac;               // fraction of the step, units of 2^-32
  std::uint32_t position_frac;           // fraction of the position, units of 2^-32
  const PatternCell* delayed_cell;       // cell held back by a note delay
  std::uint16_t vol_env_tick;            // volume envelope position in ticks
  std::uint16_t pan_env_tick;            // panning envelope position in ticks
  EffectSlot row_vol_effect;             // this row's volume-column effect
  EffectSlot row_effect;                 // this row's effect-column effect
  std::uint8_t instrument_number;        // last instrument number used by a trigger, 0-based
  std::uint8_t note;                     // last note read 0..95, 96 after a key off
  std::uint8_t volume;                   // channel volume 0..64
  std::uint8_t env_volume;               // volume envelope value 0..64; 64 without envelope
  std::int8_t tremolo_delta;             // tremolo change of the final volume (-59..60)
  std::uint8_t panning;                  // 0..255, 128 = centre
  std::uint8_t env_panning;              // panning envelope value 0..64; 32 without envelope
  std::uint8_t autovib_phase;            // auto-vibrato waveform position 0..255
  std::uint8_t autovib_sweep_factor;     // auto-vibrato depth factor during the sweep (of 256)
  std::uint8_t autovib_sweep_ticks;      // sweep ticks left
  std::uint8_t autovib_sweep_rest;       // remainder carried by the sweep division
  std::uint8_t channel_flags;            // CHANNEL_* bits
  std::uint8_t arpeggio_step;            // arpeggio countdown 3, 2, 1
  std::uint8_t porta_memory[3];          // last speeds of codes 0x01, 0x02, 0x03 (code - 1)
  std::uint8_t vibrato_memory;           // last vibrato speed (high nibble), depth (low nibble)
  std::uint8_t vibrato_phase;            // vibrato waveform position 0..255
  std::uint8_t vibrato_waveform;         // WAVE_* (0..3) | WAVE_KEEP_PHASE; E4x sets it, else 0
  std::uint8_t tremolo_memory;           // last tremolo speed (high nibble), depth (low nibble)
  std::uint8_t tremolo_phase;            // tremolo waveform position 0..255
  std::uint8_t tremolo_waveform;         // WAVE_* (0..3) | WAVE_KEEP_PHASE; E7x sets it, else 0
  std::uint8_t offset_memory;            // last sample offset
  std::uint8_t volslide_memory;          // last volume slide parameter (codes 0x05, 0x06, 0x0A)
  std::uint8_t fine_porta_up_memory;     // last fine portamento up
  std::uint8_t fine_porta_down_memory;   // last fine portamento down
  std::uint8_t xfine_porta_up_memory;    // last extra fine portamento up
  std::uint8_t xfine_porta_down_memory;  // last extra fine portamento down
  std::uint8_t delay_ticks;              // note delay countdown
  std::uint8_t empty_default_volume;     // default volume while the channel has no sample
  // Tracker profile only (the intro's effects never touch these).
  std::uint8_t global_volslide_memory;     // last Hxy
  std::uint8_t panning_slide_memory;       // last Pxy
  std::uint8_t retrigger_memory;           // last Rxy, each nibble on its own
  std::uint8_t retrigger_count;            // ticks since the last multi retrigger
  std::uint8_t tremor_memory;              // last Txy
  std::uint8_t tremor_state;               // bit 7: in the off phase; bits 0..6: ticks left
  std::uint8_t fine_volslide_up_memory;    // last EAx
  std::uint8_t fine_volslide_down_memory;  // last EBx
  std::uint8_t glissando;                  // E3x: tone portamento moves in semitones
  std::uint8_t loop_row;                   // E60: the row a pattern loop returns to
  std::uint8_t loop_count;                 // pattern loop repeats left
  std::int8_t finetune;                    // the note's finetune: the sample's, or E5x's
  bool has_porta_target;                   // a tone portamento note has set porta_target
  std::int32_t porta_target;               // pitch a tone portamento slides to
  // Where a tone portamento moves (SongState::porta_keeps_direction): +1 up, -1 down, 0 not.
  std::int8_t porta_direction;
};

// --- Song settings and replayer position -----------------------------------------------------

constexpr std::uint32_t ORDER_ENTRIES = 256;

struct PlaybackProfile;
extern const PlaybackProfile kIntroProfile;
struct PitchScale;
extern const PitchScale kLinearPitches;

// A loaded module. Built by the loader and never changed afterwards: every player of it reads
// it, from any thread. Owns its pattern, instrument and sample blocks.
struct Module {
  Module() = default;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module();

  char name[21] = {};                 // song name, trailing blanks removed
  std::uint8_t song_length = 0;       // order positions 1..255
  std::uint8_t restart_position = 0;  // below song_length
  std::uint8_t default_speed = 0;     // ticks per row at the start
  std::uint32_t channel_count = 0;    // pattern channels = voices, 1..32
  std::uint32_t default_bpm = 0;      // tempo at the start; a rewind restores it
  const PatternCell* order_patterns[ORDER_ENTRIES] = {};  // first cell of each order's pattern
  std::uint8_t order_rows[ORDER_ENTRIES] = {};            // its row count, 256 held as 0
  bool arpeggio_counts_down = false;  // arpeggios step by the ticks left in the row (tracker)
  // A tone portamento keeps the direction its note gave it (tracker only): LoadRules.
  bool porta_keeps_direction = false;
  const PlaybackProfile* profile = &kIntroProfile;  // chosen by the load options
  const PitchScale* pitches = &kLinearPitches;      // chosen from the header
  PatternCell* pattern_block = nullptr;             // every pattern's cells, in file order
  InstrumentRecord* instruments = nullptr;          // one per XM instrument, file order
  std::uint32_t instrument_count = 0;               // 0..255 (header count)
  void* sample_pool = nullptr;                      // all sample data, then the SampleRecords
  SampleRecord* samples = nullptr;  // inside sample_pool; global sample index 0..254
  std::uint32_t sample_count = 0;   // non-empty samples 0..255
};

// The replayer's state of one playback: plain data, so a scan runs on a copy of it.
struct SongState {
  const Module* module = nullptr;  // the module played; outlives this state
  std::uint32_t mixing_rate;       // output frames per second
  bool stereo;                     // the output has two channels: mixer volumes left and right
  std::uint8_t speed;              // ticks per row; changed by effect F
  std::uint8_t global_volume;      // 0..64; 64 at the start
  std::uint32_t samples_per_tick;  // mixing_rate x 5 / (2 x BPM)
  // Output frames per tick: samples_per_tick x tick_scale / 65536 (a tempo or pitch other than
  // the song's, set after loading); 0: samples_per_tick.
  std::uint32_t tick_scale = 0;
  std::uint32_t volume_scale;  // final volume 0..64 -> mixer volume
  // Replayer position.
  std::uint8_t order_position;     // current order position
  const PatternCell* row_pointer;  // first cell of the next row to be read
  std::uint8_t rows_left;          // rows of this pattern left, current included
  std::uint8_t tick_countdown;     // ticks of the current row left
  bool row_jump;                   // a pattern break set row_pointer for the rest of this row
  std::uint16_t row_tick;          // ticks since the row tick: 0 on the row tick
  bool jump_pending;               // a jump waits for the next row tick (tracker profile)
  std::uint8_t jump_order;         // its order position (past the song: restart_position)
  // The row the next pattern starts at, set by breaks and pattern loops alike; it stays until
  // the song moves to another pattern, which then starts there (past its end: row 0).
  std::uint8_t jump_row;
  bool loop_pending;               // a pattern loop returns to jump_row at the next row tick
  std::uint8_t pattern_delay;      // repeats of the current row still to play (EEx)
  const PatternCell* current_row;  // first cell of the row being played
  bool row_repeated;               // the current row tick repeats a delayed row
  std::uint32_t bpm;               // current tempo; changes samples_per_tick (tracker only)
  ChannelRecord channels[MAX_CHANNELS];
};

// --- Tables -------------------------------------------------------------------------------

constexpr std::uint32_t PITCH_TABLE_SIZE = 15488;  // 121 semitones of 128 steps
constexpr std::uint32_t WAVEFORM_LENGTH = 256;
constexpr std::uint32_t WAVE_SINE = 0;
constexpr std::uint32_t WAVE_SQUARE = 1;
constexpr std::uint32_t WAVE_RAMP_DOWN = 2;
constexpr std::uint32_t WAVE_RAMP_UP = 3;
constexpr std::uint8_t WAVE_KEEP_PHASE = 0x04;  // vibrato/tremolo_waveform: no reset on a note

// How notes become pitches and pitches frequencies: the linear frequency table or the Amiga
// period table of the XM header. On either scale a pitch rises with the frequency, and one
// unit is half a period step, so slides and vibrato move a pitch the same way on both. Notes
// count semitones from C-0 with the sample's relative note added; finetune is in 1/128
// semitones (-128..127).
struct PitchScale {
  std::int32_t (*note_pitch)(std::int32_t note, std::int32_t finetune);
  // The highest note (with this finetune) whose pitch is at or below `pitch`.
  std::int32_t (*note_below)(std::int32_t pitch, std::int32_t finetune);
  // In 1/256 Hz (kFrequencyFractionBits), the pitch brought into range first; the scales
  // that play FastTracker 2's sample steps round them at `mixing_rate`.
  std::uint64_t (*frequency)(std::int64_t pitch, std::uint32_t mixing_rate);
};
constexpr std::uint32_t kFrequencyFractionBits = 8;
extern const PitchScale kLinearPitches;  // 128 steps per semitone, pitch 6144 = C-4 = 8363 Hz
// The trackers' linear scale: exact to 1/256 Hz (pitch_table rounds to whole Hz), and below
// pitch 0 (C-0) the frequency goes on falling, down to period 32000.
extern const PitchScale kTrackerLinearPitches;
extern const PitchScale kAmigaPitches;  // periods: pitch = 2 x (32000 - period)
// FastTracker 2's linear scale: its whole periods and its truncated sample steps.
extern const PitchScale kFt2LinearPitches;
// FastTracker 2's Amiga scale: its period table (ProTracker's periods, 16 steps a semitone) and
// its truncated sample steps.
extern const PitchScale kFt2AmigaPitches;

// The tables every player reads: built on first use (thread-safely), read-only afterwards.
struct WaveTables {
  std::uint32_t pitch_table[PITCH_TABLE_SIZE];  // Hz per pitch index; [6144] = 8363
  std::int32_t waveforms[4][WAVEFORM_LENGTH];   // sine, square, ramp down, ramp up; +-255
  // The tracker vibrato's half sine in 32 steps: 255 x sin(pi x i / 32) rounded down, as
  // ProTracker's vibrato table holds it.
  std::int32_t vibrato_half_sine[32];
};
const WaveTables& Tables();
// Builds the tables now instead of at their first use. Any thread.
void BuildPitchTables();
