/* Renders an XM module to standard output with libtessaly-xm: 44100 Hz, 16-bit stereo, from
 * the song's start to where it first comes back to a row it played.
 *
 *   render song.xm > song.raw        raw PCM (signed 16-bit little-endian, left then right)
 *   render song.xm --wav > song.wav  the same as a WAV file
 */
#include <stdio.h>
#include <string.h>
#include <tessaly/xm.h>

enum { RATE = 44100, BLOCK = 4096 };

static void put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> (8 * i));
}

int main(int argc, char** argv) {
  if (argc < 2 || (argc == 3 && strcmp(argv[2], "--wav") != 0) || argc > 3) {
    fprintf(stderr, "usage: %s FILE.xm [--wav] > OUT\n", argv[0]);
    return 2;
  }
  tessaly_xm_error error;
  tessaly_xm_module* module =
      tessaly_xm_load_file(argv[1], TESSALY_XM_PROFILE_TRACKER, TESSALY_XM_RULES_PROFILE, &error);
  if (!module) {
    fprintf(stderr, "render: %s\n", error.message);
    return 1;
  }
  tessaly_xm_player_config config;
  tessaly_xm_player_config_init(&config);
  config.rate = RATE;
  config.channels = 2;
  tessaly_xm_player* player = tessaly_xm_player_create(module, &config, &error);
  tessaly_xm_module_release(module); /* the player keeps its own reference */
  if (!player) {
    fprintf(stderr, "render: %s\n", error.message);
    return 1;
  }
  if (argc == 3) { /* a WAV header: PCM, 2 channels, 16 bits, the data's size known ahead */
    const uint32_t bytes = (uint32_t)tessaly_xm_player_length(player) * 4;
    unsigned char h[44] = "RIFF....WAVEfmt ....\1\0\2\0........\4\0\20\0data....";
    put32(h + 4, 36 + bytes);
    put32(h + 16, 16);
    put32(h + 24, RATE);
    put32(h + 28, RATE * 4);
    put32(h + 40, bytes);
    fwrite(h, 1, sizeof h, stdout);
  }
  static int16_t frames[BLOCK * 2];
  size_t n;
  while ((n = tessaly_xm_render_s16(player, frames, BLOCK)) > 0) {
    fwrite(frames, sizeof frames[0] * 2, n, stdout); /* little-endian machines */
  }
  tessaly_xm_player_destroy(player);
  return ferror(stdout) ? 1 : 0;
}
