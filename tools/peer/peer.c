/* tessaly-peer: the other half of the peer check.
 *
 *   tessaly-peer render [--openmpt] [--linear] [--stereo] FILE OUT.wav [SECONDS]
 *       renders FILE with libxmp (or libopenmpt with --openmpt): 44100 Hz, mono (two
 *       channels with --stereo), 16-bit, nearest-neighbour interpolation (linear with
 *       --linear); the song wraps for ever
 *   tessaly-peer compare A.wav B.wav
 *       how closely two mono renderings agree: the correlation at the best lag (B shifted
 *       against A by up to 50 ms), the gain that maps B onto A, and the worst one-second
 *       stretch at that lag
 *
 * Exit codes: 0 success, 2 bad arguments or a file that cannot be read or loaded. */
#include <libopenmpt/libopenmpt.h>
#include <math.h>
#include <sndfile.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xmp.h>

enum { kRate = 44100, kMaxLag = kRate / 20, kBlock = 4096 };

/* One peer library behind three calls: open a module file, fill a block of frames (mono, or
 * interleaved stereo when `channels` is 2), close. */
typedef struct Peer {
  void* state;
  void (*fill)(void* state, int channels, short* block, long frames);
  void (*close)(void* state);
} Peer;

static void XmpFill(void* state, int channels, short* block, long frames) {
  /* loop = 0: the song wraps for ever, as the intro's player does */
  xmp_play_buffer((xmp_context)state, block, (int)(frames * channels * (long)sizeof(short)), 0);
}

static void XmpClose(void* state) {
  xmp_context ctx = (xmp_context)state;
  xmp_end_player(ctx);
  xmp_release_module(ctx);
  xmp_free_context(ctx);
}

static int OpenXmp(const char* path, int linear, int channels, Peer* peer) {
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module(ctx, path) != 0) {
    fprintf(stderr, "tessaly-peer: libxmp cannot load %s\n", path);
    xmp_free_context(ctx);
    return 0;
  }
  if (xmp_start_player(ctx, kRate, channels == 2 ? 0 : XMP_FORMAT_MONO) != 0) {
    fprintf(stderr, "tessaly-peer: libxmp cannot start\n");
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    return 0;
  }
  xmp_set_player(ctx, XMP_PLAYER_INTERP, linear ? XMP_INTERP_LINEAR : XMP_INTERP_NEAREST);
  peer->state = ctx;
  peer->fill = XmpFill;
  peer->close = XmpClose;
  return 1;
}

static void OpenmptFill(void* state, int channels, short* block, long frames) {
  openmpt_module* mod = (openmpt_module*)state;
  size_t got = channels == 2
                   ? openmpt_module_read_interleaved_stereo(mod, kRate, (size_t)frames, block)
                   : openmpt_module_read_mono(mod, kRate, (size_t)frames, block);
  /* The song wraps for ever (repeat count -1); a short read only happens on an error. */
  for (size_t i = got * (size_t)channels; i < (size_t)(frames * channels); ++i) block[i] = 0;
}

static void OpenmptClose(void* state) {
  openmpt_module_destroy((openmpt_module*)state);
}

static int OpenOpenmpt(const char* path, int linear, Peer* peer) {
  FILE* f = fopen(path, "rb");
  if (!f) {
    fprintf(stderr, "tessaly-peer: cannot read %s\n", path);
    return 0;
  }
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  void* bytes = malloc(size > 0 ? (size_t)size : 1);
  size_t read = size > 0 ? fread(bytes, 1, (size_t)size, f) : 0;
  fclose(f);
  int error = 0;
  const char* message = NULL;
  openmpt_module* mod = read == (size_t)size
                            ? openmpt_module_create_from_memory2(bytes, read, NULL, NULL, NULL,
                                                                 NULL, &error, &message, NULL)
                            : NULL;
  free(bytes);
  if (!mod) {
    fprintf(stderr, "tessaly-peer: libopenmpt cannot load %s%s%s\n", path, message ? ": " : "",
            message ? message : "");
    openmpt_free_string(message);
    return 0;
  }
  openmpt_free_string(message);
  openmpt_module_set_repeat_count(mod, -1);
  /* Filter length 1 is nearest neighbour, 2 linear. */
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH,
                                  linear ? 2 : 1);
  peer->state = mod;
  peer->fill = OpenmptFill;
  peer->close = OpenmptClose;
  return 1;
}

static int Render(int openmpt, int linear, int channels, const char* path, const char* out_path,
                  double seconds) {
  Peer peer;
  if (!(openmpt ? OpenOpenmpt(path, linear, &peer)
                : OpenXmp(path, linear, channels, &peer))) {
    return 2;
  }
  SF_INFO info = {0};
  info.samplerate = kRate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* out = sf_open(out_path, SFM_WRITE, &info);
  if (!out) {
    fprintf(stderr, "tessaly-peer: cannot write %s\n", out_path);
    peer.close(peer.state);
    return 2;
  }
  long frames = (long)(seconds * kRate + 0.5);
  short block[2 * kBlock];
  while (frames > 0) {
    long n = frames < kBlock ? frames : kBlock;
    peer.fill(peer.state, channels, block, n);
    sf_writef_short(out, block, n);
    frames -= n;
  }
  sf_close(out);
  peer.close(peer.state);
  return 0;
}

static float* ReadMono(const char* path, long* frames) {
  SF_INFO info = {0};
  SNDFILE* in = sf_open(path, SFM_READ, &info);
  if (!in) return NULL;
  float* data = malloc(sizeof(float) * (size_t)info.frames * (size_t)info.channels + 1);
  sf_readf_float(in, data, info.frames);
  sf_close(in);
  if (info.channels > 1) { /* fold to mono */
    for (long i = 0; i < info.frames; ++i) {
      float sum = 0;
      for (int c = 0; c < info.channels; ++c) sum += data[i * info.channels + c];
      data[i] = sum / (float)info.channels;
    }
  }
  *frames = info.frames;
  return data;
}

/* Correlation of a[i] with b[i + lag] over [from, to) (indices of a). */
static double Correlate(const float* a, long na, const float* b, long nb, long lag, long from,
                        long to, double* gain) {
  double ab = 0, aa = 0, bb = 0;
  for (long i = from; i < to; ++i) {
    long j = i + lag;
    if (i < 0 || i >= na || j < 0 || j >= nb) continue;
    ab += (double)a[i] * b[j];
    aa += (double)a[i] * a[i];
    bb += (double)b[j] * b[j];
  }
  if (gain) *gain = bb > 0 ? ab / bb : 0;
  if (aa == 0 && bb == 0) return 1; /* both silent */
  if (aa == 0 || bb == 0) return 0;
  return ab / sqrt(aa * bb);
}

static int Compare(const char* path_a, const char* path_b) {
  long na = 0, nb = 0;
  float* a = ReadMono(path_a, &na);
  float* b = ReadMono(path_b, &nb);
  if (!a || !b) {
    fprintf(stderr, "tessaly-peer: cannot read %s\n", a ? path_b : path_a);
    free(a);
    free(b);
    return 2;
  }
  long n = na < nb ? na : nb;
  /* Coarse search on a decimated grid, then refine around the best coarse lag. */
  long best_lag = 0;
  double best = -2;
  for (long lag = -kMaxLag; lag <= kMaxLag; lag += 16) {
    double c = Correlate(a, n, b, n, lag, 0, n < 10 * kRate ? n : 10 * kRate, NULL);
    if (c > best) best = c, best_lag = lag;
  }
  long coarse = best_lag;
  best = -2;
  for (long lag = coarse - 16; lag <= coarse + 16; ++lag) {
    double c = Correlate(a, n, b, n, lag, 0, n < 10 * kRate ? n : 10 * kRate, NULL);
    if (c > best) best = c, best_lag = lag;
  }
  double gain = 0;
  double whole = Correlate(a, n, b, n, best_lag, 0, n, &gain);
  double worst = 2;
  long worst_second = 0;
  for (long s = 0; s + kRate <= n; s += kRate) {
    double c = Correlate(a, n, b, n, best_lag, s, s + kRate, NULL);
    if (c < worst) worst = c, worst_second = s / kRate;
  }
  printf("correlation %.4f  lag %ld  gain %.3f  worst second %ld: %.4f\n", whole, best_lag, gain,
         worst_second, worst > 1 ? whole : worst);
  free(a);
  free(b);
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "render") == 0) {
    int openmpt = 0, linear = 0, channels = 1, i = 2;
    for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
      if (strcmp(argv[i], "--openmpt") == 0) {
        openmpt = 1;
      } else if (strcmp(argv[i], "--linear") == 0) {
        linear = 1;
      } else if (strcmp(argv[i], "--stereo") == 0) {
        channels = 2;
      } else {
        fprintf(stderr, "tessaly-peer: unknown option %s\n", argv[i]);
        return 2;
      }
    }
    if (argc - i == 2 || argc - i == 3) {
      return Render(openmpt, linear, channels, argv[i], argv[i + 1],
                    argc - i == 3 ? atof(argv[i + 2]) : 60.0);
    }
  }
  if (argc == 4 && strcmp(argv[1], "compare") == 0) return Compare(argv[2], argv[3]);
  fprintf(stderr,
          "usage: tessaly-peer render [--openmpt] [--linear] [--stereo] FILE OUT.wav [SECONDS]\n"
          "       tessaly-peer compare A.wav B.wav\n");
  return argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) ? 0 : 2;
}
