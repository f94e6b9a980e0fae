/* tessaly-xm: the Tessaly intro's XM music player as a C library.
 *
 * Load a module once (tessaly_xm_load_file or tessaly_xm_load_memory), read its facts, then
 * create a player for each playback and render frames from it:
 *
 *   tessaly_xm_error error;
 *   tessaly_xm_module* module = tessaly_xm_load_file("song.xm", TESSALY_XM_PROFILE_TRACKER,
 *                                                    TESSALY_XM_RULES_PROFILE, &error);
 *   if (!module) { fprintf(stderr, "%s\n", error.message); return 1; }
 *   tessaly_xm_player_config config;
 *   tessaly_xm_player_config_init(&config);
 *   tessaly_xm_player* player = tessaly_xm_player_create(module, &config, &error);
 *   int16_t frames[2 * 1024];
 *   size_t n;
 *   while ((n = tessaly_xm_render_s16(player, frames, 1024)) > 0) fwrite(...);
 *   tessaly_xm_player_destroy(player);
 *   tessaly_xm_module_release(module);
 *
 * Threads. A module is immutable once loaded: its facts may be read from any thread, and it may
 * be shared by any number of players. A player is used by one thread at a time, except where a
 * function says "any thread". Functions that fail return 0, NULL or a TESSALY_XM_* code and, when
 * given a tessaly_xm_error, fill it in; no error is kept anywhere but there (and, for the last
 * call on a player, in tessaly_xm_player_last_code).
 * Any number of modules and players may exist at once; players on different threads render
 * independently, whether they play one module or several.
 */
#ifndef TESSALY_XM_H
#define TESSALY_XM_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define TESSALY_XM_API
#elif defined(__GNUC__)
#define TESSALY_XM_API __attribute__((visibility("default")))
#else
#define TESSALY_XM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Version -------------------------------------------------------------------------------- */

/* The library's version (the project's), e.g. 1, 8, 0 and "1.8.0". Any pointer may be NULL.
 * Any thread. */
TESSALY_XM_API void tessaly_xm_version(int* major, int* minor, int* patch);
TESSALY_XM_API const char* tessaly_xm_version_string(void);

/* ---- Errors --------------------------------------------------------------------------------- */

enum {
  TESSALY_XM_OK = 0,
  TESSALY_XM_INVALID_ARGUMENT = 1, /* a null pointer, a value out of its range */
  TESSALY_XM_NOT_XM = 2,           /* the data is not an XM module */
  TESSALY_XM_BAD_MODULE = 3,       /* an XM module the player refuses (damaged, beyond limits) */
  TESSALY_XM_NO_MEMORY = 4,
  TESSALY_XM_CANNOT_READ = 5, /* the file is missing, unreadable, a folder or too large */
  TESSALY_XM_BUSY = 6,        /* reserved: no function of this version returns it */
  TESSALY_XM_NOT_FOUND = 7,   /* a subsong, order position or row the song does not hold */
  TESSALY_XM_WRONG_FORMAT = 8 /* a render call for another sample format than configured */
};

/* What went wrong: a code and one line naming the fault, e.g.
 * "song.xm: refused: pattern 3 holds 300 rows (at most 256)". Owned by the caller. */
typedef struct tessaly_xm_error {
  int code;
  char message[256];
} tessaly_xm_error;

/* The name of a code: "TESSALY_XM_BAD_MODULE"; "unknown" for others. Any thread. */
TESSALY_XM_API const char* tessaly_xm_code_name(int code);

/* ---- Loading -------------------------------------------------------------------------------- */

typedef struct tessaly_xm_module tessaly_xm_module;

/* How a module plays: as FastTracker 2 plays it (every XM command), or the intro's own
 * playback (the commands its tune uses, its own mixing). */
enum { TESSALY_XM_PROFILE_TRACKER = 0, TESSALY_XM_PROFILE_INTRO = 1 };

/* What the loader accepts: the profile's own rules, the intro's strict ones, or the trackers'
 * (old layouts, ADPCM samples, damaged loops and envelopes cut to fit). */
enum { TESSALY_XM_RULES_PROFILE = 0, TESSALY_XM_RULES_INTRO = 1, TESSALY_XM_RULES_TRACKER = 2 };

/* Loads an XM module from `size` bytes at `data` (copied; the caller keeps them) or from the
 * file at `path`. Returns the module with one reference, or NULL with `error` (may be NULL)
 * saying why. Any thread. */
TESSALY_XM_API tessaly_xm_module* tessaly_xm_load_memory(const void* data, size_t size, int profile,
                                                         int rules, tessaly_xm_error* error);
TESSALY_XM_API tessaly_xm_module* tessaly_xm_load_file(const char* path, int profile, int rules,
                                                       tessaly_xm_error* error);

/* Adds a reference / drops one; the last release frees the module. A player holds its own
 * reference, so a module may be released while its players live. NULL is ignored. Any thread. */
TESSALY_XM_API tessaly_xm_module* tessaly_xm_module_retain(tessaly_xm_module* module);
TESSALY_XM_API void tessaly_xm_module_release(tessaly_xm_module* module);

/* ---- Song facts (any thread) ---------------------------------------------------------------- */

/* The song name, and the tracker that wrote the file as its signature tells ("FastTracker 2",
 * "OpenMPT", ...). Valid while the module lives. */
TESSALY_XM_API const char* tessaly_xm_module_name(const tessaly_xm_module* module);
TESSALY_XM_API const char* tessaly_xm_module_tracker(const tessaly_xm_module* module);
TESSALY_XM_API int tessaly_xm_module_profile(const tessaly_xm_module* module);
/* Pattern channels (1..32), order positions, patterns and instruments as the file stores them. */
TESSALY_XM_API unsigned tessaly_xm_module_channels(const tessaly_xm_module* module);
TESSALY_XM_API unsigned tessaly_xm_module_song_length(const tessaly_xm_module* module);
TESSALY_XM_API unsigned tessaly_xm_module_patterns(const tessaly_xm_module* module);
TESSALY_XM_API unsigned tessaly_xm_module_instruments(const tessaly_xm_module* module);
/* The header's restart position, initial speed (ticks a row) and tempo (BPM), format version
 * (0x0104, ...) and frequency table (1: linear, 0: Amiga periods). */
TESSALY_XM_API unsigned tessaly_xm_module_restart(const tessaly_xm_module* module);
TESSALY_XM_API unsigned tessaly_xm_module_speed(const tessaly_xm_module* module);
TESSALY_XM_API unsigned tessaly_xm_module_bpm(const tessaly_xm_module* module);
TESSALY_XM_API unsigned tessaly_xm_module_format_version(const tessaly_xm_module* module);
TESSALY_XM_API int tessaly_xm_module_linear_frequencies(const tessaly_xm_module* module);
/* The pattern order position `order` names; -1 past the song length. */
TESSALY_XM_API int tessaly_xm_module_order(const tessaly_xm_module* module, unsigned order);

/* Names, as stored (trailing blanks kept off); NULL for an index out of range. Instruments and
 * their samples count from 0. */
TESSALY_XM_API const char* tessaly_xm_instrument_name(const tessaly_xm_module* module,
                                                      unsigned instrument);
TESSALY_XM_API unsigned tessaly_xm_instrument_samples(const tessaly_xm_module* module,
                                                      unsigned instrument);
TESSALY_XM_API const char* tessaly_xm_sample_name(const tessaly_xm_module* module,
                                                  unsigned instrument, unsigned sample);

/* What the intro's profile ignores or plays differently in this module, one line each
 * ("H: ignored by the intro's profile"); `index` from 0, NULL past the last. */
TESSALY_XM_API unsigned tessaly_xm_module_intro_differences(const tessaly_xm_module* module);
TESSALY_XM_API const char* tessaly_xm_module_intro_difference(const tessaly_xm_module* module,
                                                              unsigned index);

/* One tune of the module: where it starts, how long it plays once, and where it loops. */
typedef struct tessaly_xm_subsong {
  unsigned start_order; /* it starts at this order position, row 0 */
  double duration;      /* seconds, played once (30 minutes when it never ends) */
  int ends;             /* 0: it never comes back to a row it played (within 30 minutes) */
  int joins;            /* it ends by running into an earlier tune's rows */
  unsigned loop_order;  /* the row it goes back to at its end (valid when `ends`) */
  unsigned loop_row;
  double loop_seconds; /* where that row first started */
} tessaly_xm_subsong;

/* The module's tunes: the first starts at order 0 (the whole song as the tool plays it), each
 * further one at the first order position none before it played. At least 1. */
TESSALY_XM_API unsigned tessaly_xm_module_subsongs(const tessaly_xm_module* module);
/* Tune `index` (from 0) into `out`; TESSALY_XM_NOT_FOUND past the last. The song's duration and
 * loop point are subsong 0's. */
TESSALY_XM_API int tessaly_xm_module_subsong(const tessaly_xm_module* module, unsigned index,
                                             tessaly_xm_subsong* out);

/* One pattern cell as stored: 0 in a field the file left empty. */
typedef struct tessaly_xm_cell {
  uint8_t note;       /* 1..96, 97 = key off, 0 = none */
  uint8_t instrument; /* 1..128, 0 = none */
  uint8_t volume;     /* the volume column byte */
  uint8_t effect;     /* effect type 0..35: "0".."9", "A".."Z" */
  uint8_t param;
} tessaly_xm_cell;

/* Rows of `pattern` (0 for a pattern the file lacks). */
TESSALY_XM_API unsigned tessaly_xm_pattern_rows(const tessaly_xm_module* module, unsigned pattern);
/* The cell of `pattern` at `row` and `channel` (from 0) into `out`; TESSALY_XM_NOT_FOUND (and
 * an empty cell) outside the pattern. */
TESSALY_XM_API int tessaly_xm_pattern_cell(const tessaly_xm_module* module, unsigned pattern,
                                           unsigned row, unsigned channel, tessaly_xm_cell* out);

/* ---- Players -------------------------------------------------------------------------------- */

typedef struct tessaly_xm_player tessaly_xm_player;

enum {
  TESSALY_XM_INTERPOLATION_DEFAULT = 0, /* the profile's: linear (tracker), mixed (intro) */
  TESSALY_XM_INTERPOLATION_MIXED = 1,   /* the intro's: only voices below the output rate */
  TESSALY_XM_INTERPOLATION_NEAREST = 2,
  TESSALY_XM_INTERPOLATION_LINEAR = 3,
  TESSALY_XM_INTERPOLATION_CUBIC = 4, /* cubic and sinc: tracker profile only */
  TESSALY_XM_INTERPOLATION_SINC8 = 5,
  TESSALY_XM_INTERPOLATION_SINC16 = 6
};
enum { TESSALY_XM_RAMPING_DEFAULT = 0, TESSALY_XM_RAMPING_OFF = 1, TESSALY_XM_RAMPING_ON = 2 };
enum { TESSALY_XM_FORMAT_S16 = 0, TESSALY_XM_FORMAT_FLOAT = 1, TESSALY_XM_FORMAT_U8 = 2 };

/* How a player renders. tessaly_xm_player_config_init fills in the defaults: 44100 Hz, stereo,
 * 16-bit (or float), the profile's interpolation and ramping (ramping: on for the tracker
 * profile; the intro's never ramps), volume scale 7, tempo and pitch 1. */
typedef struct tessaly_xm_player_config {
  unsigned rate;         /* output frames a second, 8000..192000 */
  unsigned channels;     /* 1 (mono) or 2 (stereo, left then right) */
  int format;            /* TESSALY_XM_FORMAT_*: float renders the 16-bit samples / 32768;
                            u8 the 8-bit mixer (silence 128) */
  int interpolation;     /* TESSALY_XM_INTERPOLATION_* */
  int ramping;           /* TESSALY_XM_RAMPING_* (on: tracker profile only) */
  unsigned volume_scale; /* mixer volume per unit of final volume, 0..1024 */
  double tempo;          /* the song at this times its speed, 0.25..4 */
  double pitch;          /* the notes at this times their pitch, 0.25..4 */
} tessaly_xm_player_config;

/* The defaults above. Any thread. */
TESSALY_XM_API void tessaly_xm_player_config_init(tessaly_xm_player_config* config);

/* A playback of `module` (the player takes a reference), at the start of subsong 0 with no
 * loops (the render ends where the song first comes back). NULL with `error` when the
 * configuration is out of range, or cubic, sinc or ramping is asked of the intro profile. Any
 * thread; the player is then used by one thread at a time. */
TESSALY_XM_API tessaly_xm_player* tessaly_xm_player_create(tessaly_xm_module* module,
                                                           const tessaly_xm_player_config* config,
                                                           tessaly_xm_error* error);
/* Ends the playback and drops its module reference. NULL is ignored. */
TESSALY_XM_API void tessaly_xm_player_destroy(tessaly_xm_player* player);

/* Renders up to `frames` frames (interleaved, left first in stereo) into `out` and returns how
 * many it wrote: fewer, then 0, once the song (with its loops) has ended. 0 when the format is
 * not the configured one (TESSALY_XM_WRONG_FORMAT from tessaly_xm_player_last_code). */
TESSALY_XM_API size_t tessaly_xm_render_s16(tessaly_xm_player* player, int16_t* out, size_t frames);
TESSALY_XM_API size_t tessaly_xm_render_float(tessaly_xm_player* player, float* out, size_t frames);
TESSALY_XM_API size_t tessaly_xm_render_u8(tessaly_xm_player* player, uint8_t* out, size_t frames);
/* Why the last call on the player returned 0 or failed; TESSALY_XM_OK otherwise. */
TESSALY_XM_API int tessaly_xm_player_last_code(const tessaly_xm_player* player);

/* How many more times the song plays from its loop point before the render ends: 0 (the
 * default) plays it once, -1 forever. Takes effect on the song being played; the position stays.
 * TESSALY_XM_INVALID_ARGUMENT below -1. */
TESSALY_XM_API int tessaly_xm_player_set_loops(tessaly_xm_player* player, int loops);
/* Plays tune `index` (tessaly_xm_module_subsong) from its start; TESSALY_XM_NOT_FOUND past the
 * last. */
TESSALY_XM_API int tessaly_xm_player_select_subsong(tessaly_xm_player* player, unsigned index);

/* Where the render stands: the order position and row playing at the next frame rendered (its
 * start, when that row is not known yet) and the time and frame since the tune's start. */
typedef struct tessaly_xm_position {
  unsigned order;
  unsigned row;
  double seconds;
  uint64_t frame;
} tessaly_xm_position;
TESSALY_XM_API int tessaly_xm_player_position(const tessaly_xm_player* player,
                                              tessaly_xm_position* out);
/* The total frames the render gives with the loops asked for (the tune's start to its end);
 * UINT64_MAX with loops -1. */
TESSALY_XM_API uint64_t tessaly_xm_player_length(const tessaly_xm_player* player);

/* Moves the render to `seconds` from the tune's start / to `order` (row `row`) as the tune
 * first plays it, exactly as rendering up to there would leave it, without mixing.
 * TESSALY_XM_NOT_FOUND at or past the end, or for a row the tune never plays. */
TESSALY_XM_API int tessaly_xm_player_seek_seconds(tessaly_xm_player* player, double seconds);
TESSALY_XM_API int tessaly_xm_player_seek_order(tessaly_xm_player* player, unsigned order,
                                                unsigned row);
/* The same to output frame `frame` (tessaly_xm_position.frame). */
TESSALY_XM_API int tessaly_xm_player_seek_frame(tessaly_xm_player* player, uint64_t frame);

/* Plays the song at `tempo` times its speed and `pitch` times its notes' pitches (0.25..4 each)
 * from here on: the song is timed afresh, and the render goes on at the same share of it
 * (the frame x old tempo / new tempo). TESSALY_XM_INVALID_ARGUMENT outside the range. */
TESSALY_XM_API int tessaly_xm_player_set_tempo_pitch(tessaly_xm_player* player, double tempo,
                                                     double pitch);

/* Silences the channels whose bit is set (bit c: channel c from 0); their voices still move on.
 * Solo hears only the channels set (mute = ~mask). From the next frames rendered. Any thread. */
TESSALY_XM_API void tessaly_xm_player_mute(tessaly_xm_player* player, uint32_t mask);
TESSALY_XM_API void tessaly_xm_player_solo(tessaly_xm_player* player, uint32_t mask);

/* For a display beside the render (e.g. a sound device's thread renders, the screen asks):
 * the order position and row that were playing at frame `frame` (tessaly_xm_position.frame,
 * counted since the tune's start), and into `levels` (32 entries, may be NULL) each channel's
 * mixer level as that row began (0 silent or muted). TESSALY_XM_NOT_FOUND when that frame lies
 * before the last seek or too far back to be remembered. Any thread. */
TESSALY_XM_API int tessaly_xm_player_row_at(const tessaly_xm_player* player, uint64_t frame,
                                            unsigned* order, unsigned* row, uint32_t* levels);

/* ---- Playing from any order position --------------------------------------------------- */

/* Plays the song as one that begins at order position `order`, row 0 (whether or not a tune
 * starts there), for ever: it loops wherever it comes back (loop count -1), and frames and
 * positions count from that start. The render then moves to frame `frame` of it exactly as
 * rendering up to there would leave it, without mixing. A later seek, subsong or loop count
 * goes back to the tune's own start. TESSALY_XM_NOT_FOUND for an order at or past the song
 * length. The player's thread. */
TESSALY_XM_API int tessaly_xm_player_play_from(tessaly_xm_player* player, unsigned order,
                                               uint64_t frame);

/* ---- The module as the player plays it; the file's own fields ------------------------------- */

/* Where the player plays the module otherwise than its header says: the order positions it
 * plays (the stored list without other trackers' markers), the restart position among them, the
 * instruments it loaded and their non-empty samples, and the initial speed and BPM it starts at
 * (the low byte of the header's fields). */
typedef struct tessaly_xm_played {
  unsigned song_length;
  unsigned restart;
  unsigned instruments;
  unsigned samples;
  unsigned speed;
  unsigned bpm;
} tessaly_xm_played;
/* The above into `out`. Any thread. */
TESSALY_XM_API int tessaly_xm_module_played(const tessaly_xm_module* module,
                                            tessaly_xm_played* out);

/* The song name and the tracker name fields as the file stores them: printable ASCII (other bytes
 * as '?'), trailing blanks kept off. (tessaly_xm_module_name is the name as the player holds
 * it, its bytes unchanged.) Valid while the module lives. Any thread. */
TESSALY_XM_API const char* tessaly_xm_module_stored_name(const tessaly_xm_module* module);
TESSALY_XM_API const char* tessaly_xm_module_tracker_field(const tessaly_xm_module* module);

/* Calls `visit` for every row the tune plays, in time order from its start to the render's end
 * (tessaly_xm_player_length; 30 minutes at most with loops -1): the row's order position, its
 * row and the frame it starts at (tessaly_xm_position.frame). Stops when `visit` returns 0.
 * Mixes nothing and leaves the render where it stands. The player's thread (with a sound
 * device's thread rendering it: not while that renders). TESSALY_XM_INVALID_ARGUMENT without a
 * player or a visitor. */
typedef int (*tessaly_xm_row_visitor)(void* user, unsigned order, unsigned row, uint64_t frame);
TESSALY_XM_API int tessaly_xm_player_scan_rows(tessaly_xm_player* player,
                                               tessaly_xm_row_visitor visit, void* user);

/* ---- An XM file as stored (to check a file, whether the player takes it or not) ------------- */

typedef struct tessaly_xm_file tessaly_xm_file;

/* Reads the fields of the XM file at `path` / of `size` bytes at `data` (the caller keeps them)
 * as the file stores them, without loading it for playback: also a file the player refuses
 * (more than 32 channels, damaged, cut short). Reading stops at the first damage
 * (tessaly_xm_file_header's `complete` is then 0). NULL with `error` for a file that is not an
 * XM file at all (TESSALY_XM_NOT_XM), cannot be read or is too large. Any thread; the file's
 * fields may then be read from any thread. */
TESSALY_XM_API tessaly_xm_file* tessaly_xm_file_read(const char* path, tessaly_xm_error* error);
TESSALY_XM_API tessaly_xm_file* tessaly_xm_file_read_memory(const void* data, size_t size,
                                                            tessaly_xm_error* error);
/* Frees the file's fields. NULL is ignored. */
TESSALY_XM_API void tessaly_xm_file_free(tessaly_xm_file* file);

/* The header's fields, unchecked, and how far the reading got. */
typedef struct tessaly_xm_file_header {
  unsigned version;     /* 0x0104, ... */
  unsigned song_length; /* as stored; the order list holds at most 256 of them */
  unsigned restart;
  unsigned channels;
  unsigned patterns;
  unsigned instruments;
  unsigned flags; /* bit 0: linear frequencies */
  unsigned speed;
  unsigned bpm;
  int complete;           /* every header and pattern was read */
  unsigned patterns_read; /* patterns and instruments read before any damage */
  unsigned instruments_read;
} tessaly_xm_file_header;
TESSALY_XM_API int tessaly_xm_file_header_of(const tessaly_xm_file* file,
                                             tessaly_xm_file_header* out);
/* The tracker that wrote the file as its signature tells, as tessaly_xm_module_tracker. */
TESSALY_XM_API const char* tessaly_xm_file_tracker(const tessaly_xm_file* file);
/* The pattern order position `order` names; -1 past the stored list. */
TESSALY_XM_API int tessaly_xm_file_order(const tessaly_xm_file* file, unsigned order);
/* Rows of pattern `pattern` (0 past those read), and the cells its packed data holds: fewer
 * than rows x channels when the data ends early (the missing cells read as empty). */
TESSALY_XM_API unsigned tessaly_xm_file_pattern_rows(const tessaly_xm_file* file, unsigned pattern);
TESSALY_XM_API unsigned tessaly_xm_file_pattern_cells_stored(const tessaly_xm_file* file,
                                                             unsigned pattern);
/* As tessaly_xm_pattern_cell, for channels up to the header's count. */
TESSALY_XM_API int tessaly_xm_file_pattern_cell(const tessaly_xm_file* file, unsigned pattern,
                                                unsigned row, unsigned channel,
                                                tessaly_xm_cell* out);
/* Samples of instrument `instrument` (from 0; 0 past those read) as its header counts them. */
TESSALY_XM_API unsigned tessaly_xm_file_instrument_samples(const tessaly_xm_file* file,
                                                           unsigned instrument);

/* The note value of a key off in a cell; notes are 1..96. */
enum { TESSALY_XM_NOTE_KEY_OFF = 97 };
/* An envelope's type bits. */
enum { TESSALY_XM_ENVELOPE_ON = 1, TESSALY_XM_ENVELOPE_SUSTAIN = 2, TESSALY_XM_ENVELOPE_LOOP = 4 };
enum { TESSALY_XM_ENVELOPE_VOLUME = 0, TESSALY_XM_ENVELOPE_PANNING = 1 };
/* An instrument's envelope as stored: up to 12 points (x: tick, y: value); `points` as the
 * header says, which may lie past 12. */
typedef struct tessaly_xm_envelope {
  unsigned type; /* TESSALY_XM_ENVELOPE_* bits */
  unsigned points;
  unsigned sustain;
  unsigned loop_start;
  unsigned loop_end;
  uint16_t x[12];
  uint16_t y[12];
} tessaly_xm_envelope;
/* Envelope `which` (TESSALY_XM_ENVELOPE_VOLUME or _PANNING) of `instrument` into `out`;
 * TESSALY_XM_NOT_FOUND past the instruments read. */
TESSALY_XM_API int tessaly_xm_file_envelope(const tessaly_xm_file* file, unsigned instrument,
                                            int which, tessaly_xm_envelope* out);

/* The sample header's type bits (loop: 0 none, 1 forward, 2 or 3 ping-pong) and the packing
 * value of 4-bit ADPCM data (other trackers). */
enum {
  TESSALY_XM_SAMPLE_LOOP_MASK = 0x03,
  TESSALY_XM_SAMPLE_16BIT = 0x10,
  TESSALY_XM_SAMPLE_STEREO = 0x20,
  TESSALY_XM_PACKING_ADPCM = 0xAD
};
/* A sample header as stored: lengths in bytes. */
typedef struct tessaly_xm_sample_header {
  uint32_t length;
  uint32_t loop_start;
  uint32_t loop_length;
  unsigned type; /* TESSALY_XM_SAMPLE_* bits */
  unsigned volume;
  unsigned panning;
  int finetune;
  int relative_note;
  unsigned packing;
} tessaly_xm_sample_header;
/* Sample `sample` of `instrument` (both from 0) into `out`; TESSALY_XM_NOT_FOUND past those
 * read. */
TESSALY_XM_API int tessaly_xm_file_sample(const tessaly_xm_file* file, unsigned instrument,
                                          unsigned sample, tessaly_xm_sample_header* out);

#ifdef __cplusplus
}
#endif

#endif /* TESSALY_XM_H */
