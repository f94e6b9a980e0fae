#include "video_output.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

constexpr int kFramesPerSecond = 60;

// The picture and sound settings of one container, as the file name selects them.
struct VideoContainer {
  const char* extension;      // ".mp4"
  const char* muxer;          // FFmpeg's name for the container
  const char* video_encoder;  // FFmpeg's name for the encoder
  const char* video_codec;    // what a reader knows it as
  const char* audio_encoder;
  const char* audio_codec;
};

struct ContainerSettings {
  VideoContainer names;
  AVPixelFormat pixel_format;
  AVColorRange range;
  AVColorSpace matrix;
  // Encoder options, "name=value" pairs; muxer options likewise.
  std::vector<std::pair<const char*, const char*>> video_options;
  std::vector<std::pair<const char*, const char*>> muxer_options;
  std::int64_t audio_bit_rate;  // per channel; 0 for a lossless codec
  // The video encoder options that a bit rate replaces (none for a lossless codec, which
  // takes no bit rate), and those it adds.
  std::vector<const char*> quality_options;
  std::vector<std::pair<const char*, const char*>> rate_options;
  // With a bit rate: whether the encoder holds it as the least rate too, padding where the
  // picture needs fewer bits (an average alone falls far short on this simple picture).
  bool constant_rate;
};

// Deliberate: .mp4 keeps 4:2:0 chroma, the one layout every player and site decodes; at an odd
// scale a chroma sample straddles two source pixels, so edges between colours blur by one
// output pixel there (an even --video-scale avoids it). .webm uses VP9 profile 1 (4:4:4) and
// .mkv stores RGB, so both keep every pixel's colour.
const ContainerSettings kContainers[] = {
    {{".mp4", "mp4", "libx264", "H.264", "aac", "AAC"},
     AV_PIX_FMT_YUV420P,
     AVCOL_RANGE_JPEG,
     AVCOL_SPC_BT709,
     {{"preset", "medium"}, {"crf", "16"}, {"profile", "high"}},
     {{"movflags", "+faststart"}},
     128000,
     {"crf"},
     {{"nal-hrd", "cbr"}},
     true},
    {{".webm", "webm", "libvpx-vp9", "VP9", "libopus", "Opus"},
     AV_PIX_FMT_YUV444P,
     AVCOL_RANGE_JPEG,
     AVCOL_SPC_BT709,
     {{"crf", "20"}, {"b", "0"}, {"deadline", "good"}, {"cpu-used", "4"}, {"row-mt", "1"}},
     {},
     96000,
     {"crf", "b"},
     {},
     false},
    {{".mkv", "matroska", "ffv1", "FFV1", "flac", "FLAC"},
     AV_PIX_FMT_BGR0,
     AVCOL_RANGE_JPEG,
     AVCOL_SPC_RGB,
     {{"level", "3"}, {"g", "1"}, {"slicecrc", "1"}},
     {},
     0,
     {},
     {},
     false},
};

const ContainerSettings* FindSettings(const std::string& path) {
  const std::string extension = std::filesystem::path(path).extension().string();
  std::string lower = extension;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& settings : kContainers) {
    if (lower == settings.names.extension) return &settings;
  }
  return nullptr;
}

std::string VideoExtensions() {
  std::string list;
  const std::size_t count = std::size(kContainers);
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) list += i + 1 == count ? " or " : ", ";
    list += kContainers[i].names.extension;
  }
  return list;
}

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

struct CodecContextFree {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct SwsFree {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct SwrFree {
  void operator()(SwrContext* context) const { swr_free(&context); }
};
struct FifoFree {
  void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
struct FormatFree {
  void operator()(AVFormatContext* context) const {
    if (context->pb != nullptr) avio_closep(&context->pb);
    avformat_free_context(context);
  }
};

using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;

template <typename Value>
bool Supports(const Value* list, Value value, Value end) {
  if (list == nullptr) return true;
  for (; *list != end; ++list) {
    if (*list == value) return true;
  }
  return false;
}

}  // namespace

struct VideoWriter::State {
  const ContainerSettings* settings = nullptr;
  std::string path;       // the name asked for
  std::string temporary;  // the name written until Finish
  VideoLayout layout;
  int scale = 1;  // of the screen in the video
  int left = 0;   // where the screen's top left pixel is in the video
  int top = 0;
  bool finished = false;

  std::unique_ptr<AVFormatContext, FormatFree> format;
  const AVCodec* video_codec = nullptr;
  const AVCodec* audio_codec = nullptr;
  CodecContext video;
  CodecContext audio;
  AVStream* video_stream = nullptr;
  AVStream* audio_stream = nullptr;
  std::unique_ptr<AVPacket, PacketFree> packet;

  int width = 0;  // of the source pictures
  int height = 0;
  Frame rgb;      // the scaled picture, 8 bits a component (the encoder's frame for RGB codecs)
  Frame picture;  // in the encoder's format
  std::unique_ptr<SwsContext, SwsFree> convert;
  std::int64_t pictures = 0;

  WAVEFORMATEX sound = {};
  std::unique_ptr<SwrContext, SwrFree> resample;
  std::unique_ptr<AVAudioFifo, FifoFree> fifo;
  Frame sound_frame;
  int frame_size = 0;
  std::int64_t samples_sent = 0;  // at the encoder's rate
  std::int64_t sound_start = 0;   // the first sample's time, at the encoder's rate

  bool Fail(std::string* error, const std::string& what) {
    *error = path + ": " + what;
    return false;
  }

  // Sends one frame (nullptr to flush) and writes every packet the encoder has ready.
  bool Encode(AVCodecContext* encoder, AVStream* stream, AVFrame* frame, std::string* error) {
    int result = avcodec_send_frame(encoder, frame);
    if (result < 0) return Fail(error, "encoding failed: " + AvError(result));
    for (;;) {
      result = avcodec_receive_packet(encoder, packet.get());
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
      if (result < 0) return Fail(error, "encoding failed: " + AvError(result));
      av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      result = av_interleaved_write_frame(format.get(), packet.get());
      if (result < 0) return Fail(error, "cannot write: " + AvError(result));
    }
  }

  // The scale and place of the screen, and the video's size.
  bool Place(std::string* error) {
    if (layout.width == 0) {
      scale = layout.scale;
      video->width = width * scale;
      video->height = height * scale;
      return true;
    }
    scale = std::min(layout.width / width, layout.height / height);
    if (scale < 1) {
      return Fail(error, "the screen's " + std::to_string(width) + "x" + std::to_string(height) +
                             " does not fit in the video's " + std::to_string(layout.width) + "x" +
                             std::to_string(layout.height));
    }
    video->width = layout.width;
    video->height = layout.height;
    // On even pixels, so that no 4:2:0 colour sample spans a border and the picture.
    left = (layout.width - width * scale) / 2 & ~1;
    top = (layout.height - height * scale) / 2 & ~1;
    return true;
  }

  bool SetUpVideo(std::string* error) {
    video.reset(avcodec_alloc_context3(video_codec));
    if (!video) return Fail(error, "out of memory");
    if (!Place(error)) return false;
    video->time_base = AVRational{1, kFramesPerSecond};
    video->framerate = AVRational{kFramesPerSecond, 1};
    video->pix_fmt = settings->pixel_format;
    video->thread_count = 0;  // as many as the machine has
    video->color_range = settings->range;
    video->colorspace = settings->matrix;
    video->color_primaries = AVCOL_PRI_BT709;
    video->color_trc = settings->matrix == AVCOL_SPC_RGB ? AVCOL_TRC_IEC61966_2_1 : AVCOL_TRC_BT709;
    if (format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    for (const auto& [name, value] : settings->video_options) {
      const auto& replaced = settings->quality_options;
      if (layout.bit_rate != 0 &&
          std::find_if(replaced.begin(), replaced.end(), [&](const char* r) {
            return std::strcmp(r, name) == 0;
          }) != replaced.end()) {
        continue;
      }
      av_dict_set(&options, name, value, 0);
    }
    if (layout.bit_rate != 0) {
      for (const auto& [name, value] : settings->rate_options)
        av_dict_set(&options, name, value, 0);
      video->bit_rate = layout.bit_rate;
      if (settings->constant_rate) {
        video->rc_min_rate = layout.bit_rate;
        video->rc_max_rate = layout.bit_rate;
        video->rc_buffer_size =
            static_cast<int>(std::min<std::int64_t>(layout.bit_rate, INT32_MAX));
      }
    }
    const int result = avcodec_open2(video.get(), video_codec, &options);
    av_dict_free(&options);
    if (result < 0) {
      return Fail(error, std::string("cannot start the ") + video_codec->name +
                             " encoder: " + AvError(result));
    }
    video_stream = avformat_new_stream(format.get(), nullptr);
    if (video_stream == nullptr) return Fail(error, "out of memory");
    video_stream->time_base = video->time_base;
    video_stream->avg_frame_rate = video->framerate;
    video_stream->r_frame_rate = video->framerate;
    if (avcodec_parameters_from_context(video_stream->codecpar, video.get()) < 0) {
      return Fail(error, "out of memory");
    }

    rgb.reset(av_frame_alloc());
    if (!rgb) return Fail(error, "out of memory");
    rgb->format = AV_PIX_FMT_BGR0;
    rgb->width = video->width;
    rgb->height = video->height;
    if (av_frame_get_buffer(rgb.get(), 0) < 0) return Fail(error, "out of memory");
    // Black around the screen; only the screen's pixels are drawn afterwards.
    for (int y = 0; y < rgb->height; ++y) {
      std::memset(rgb->data[0] + static_cast<std::ptrdiff_t>(y) * rgb->linesize[0], 0,
                  static_cast<std::size_t>(rgb->width) * 4);
    }
    if (settings->pixel_format == AV_PIX_FMT_BGR0) return true;

    picture.reset(av_frame_alloc());
    if (!picture) return Fail(error, "out of memory");
    picture->format = settings->pixel_format;
    picture->width = video->width;
    picture->height = video->height;
    picture->color_range = settings->range;
    picture->colorspace = settings->matrix;
    if (av_frame_get_buffer(picture.get(), 0) < 0) return Fail(error, "out of memory");
    convert.reset(sws_getContext(video->width, video->height, AV_PIX_FMT_BGR0, video->width,
                                 video->height, settings->pixel_format, SWS_AREA | SWS_ACCURATE_RND,
                                 nullptr, nullptr, nullptr));
    if (!convert) return Fail(error, "cannot set up the colour conversion");
    // RGB in, full-range BT.709 YUV out, as the stream says of itself; 4:2:0 chroma is the mean
    // of each 2x2 block, so it reaches no further than the block.
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(convert.get(), coefficients, 1, coefficients,
                             settings->range == AVCOL_RANGE_JPEG ? 1 : 0, 0, 1 << 16, 1 << 16);
    return true;
  }

  bool SetUpAudio(std::string* error) {
    audio.reset(avcodec_alloc_context3(audio_codec));
    if (!audio) return Fail(error, "out of memory");
    const int rate = static_cast<int>(sound.nSamplesPerSec);
    // The sound device's own rate where the codec takes it (Opus takes 48000 Hz only).
    int out_rate = rate;
    if (!Supports(audio_codec->supported_samplerates, rate, 0)) {
      out_rate = Supports(audio_codec->supported_samplerates, 48000, 0)
                     ? 48000
                     : audio_codec->supported_samplerates[0];
    }
    AVSampleFormat out_format = AV_SAMPLE_FMT_S16;
    if (!Supports(audio_codec->sample_fmts, out_format, AV_SAMPLE_FMT_NONE)) {
      out_format = audio_codec->sample_fmts[0];
    }
    audio->sample_rate = out_rate;
    audio->sample_fmt = out_format;
    av_channel_layout_default(&audio->ch_layout, sound.nChannels);
    audio->time_base = AVRational{1, out_rate};
    audio->bit_rate = settings->audio_bit_rate * sound.nChannels;
    if (format->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = avcodec_open2(audio.get(), audio_codec, nullptr);
    if (result < 0) {
      return Fail(error, std::string("cannot start the ") + audio_codec->name +
                             " encoder: " + AvError(result));
    }
    audio_stream = avformat_new_stream(format.get(), nullptr);
    if (audio_stream == nullptr) return Fail(error, "out of memory");
    audio_stream->time_base = audio->time_base;
    if (avcodec_parameters_from_context(audio_stream->codecpar, audio.get()) < 0) {
      return Fail(error, "out of memory");
    }

    AVChannelLayout in_layout;
    av_channel_layout_default(&in_layout, sound.nChannels);
    SwrContext* resampler = nullptr;
    result = swr_alloc_set_opts2(&resampler, &audio->ch_layout, out_format, out_rate, &in_layout,
                                 sound.wBitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16,
                                 rate, 0, nullptr);
    av_channel_layout_uninit(&in_layout);
    resample.reset(resampler);
    if (result < 0 || swr_init(resample.get()) < 0) {
      return Fail(error, "cannot set up the sound conversion");
    }
    fifo.reset(av_audio_fifo_alloc(out_format, audio->ch_layout.nb_channels, 4096));
    if (!fifo) return Fail(error, "out of memory");
    frame_size = audio->frame_size > 0 ? audio->frame_size : 1024;
    // The encoder's first packet starts `initial_padding` samples early (Opus' pre-skip). A
    // container that takes no negative times would move every stream later by that much, the
    // pictures too; starting the sound that much later instead keeps its first real sample on
    // the first picture, and the reader still drops the padding.
    if (!(format->oformat->flags & AVFMT_TS_NEGATIVE)) sound_start = audio->initial_padding;
    return true;
  }

  // Encodes whole encoder frames from the fifo; with `last`, the rest too.
  bool DrainSound(bool last, std::string* error) {
    for (;;) {
      const int ready = av_audio_fifo_size(fifo.get());
      if (ready == 0 || (ready < frame_size && !last)) return true;
      int take = std::min(ready, frame_size);
      const bool pad = take < frame_size &&
                       !(audio_codec->capabilities &
                         (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE));
      sound_frame.reset(av_frame_alloc());
      if (!sound_frame) return Fail(error, "out of memory");
      sound_frame->format = audio->sample_fmt;
      sound_frame->sample_rate = audio->sample_rate;
      sound_frame->nb_samples = pad ? frame_size : take;
      if (av_channel_layout_copy(&sound_frame->ch_layout, &audio->ch_layout) < 0 ||
          av_frame_get_buffer(sound_frame.get(), 0) < 0) {
        return Fail(error, "out of memory");
      }
      if (pad) {
        av_samples_set_silence(sound_frame->extended_data, 0, frame_size,
                               audio->ch_layout.nb_channels, audio->sample_fmt);
      }
      if (av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(sound_frame->extended_data),
                             take) != take) {
        return Fail(error, "sound conversion failed");
      }
      sound_frame->pts = sound_start + samples_sent;
      samples_sent += sound_frame->nb_samples;
      if (!Encode(audio.get(), audio_stream, sound_frame.get(), error)) return false;
    }
  }

  // Converts device sound (or, with nullptr, what the resampler still holds) into the fifo.
  bool Resample(const std::uint8_t* bytes, int frames, std::string* error) {
    const int room = swr_get_out_samples(resample.get(), frames);
    if (room < 0) return Fail(error, "sound conversion failed");
    if (av_audio_fifo_space(fifo.get()) < room &&
        av_audio_fifo_realloc(fifo.get(), av_audio_fifo_size(fifo.get()) + room) < 0) {
      return Fail(error, "out of memory");
    }
    std::vector<std::uint8_t*> planes(static_cast<std::size_t>(audio->ch_layout.nb_channels));
    std::vector<std::uint8_t> converted;
    int line_size = 0;
    const int size = av_samples_get_buffer_size(&line_size, audio->ch_layout.nb_channels,
                                                room > 0 ? room : 1, audio->sample_fmt, 1);
    if (size < 0) return Fail(error, "sound conversion failed");
    converted.resize(static_cast<std::size_t>(size));
    if (av_samples_fill_arrays(planes.data(), &line_size, converted.data(),
                               audio->ch_layout.nb_channels, room > 0 ? room : 1, audio->sample_fmt,
                               1) < 0) {
      return Fail(error, "sound conversion failed");
    }
    const std::uint8_t* in[1] = {bytes};
    const int made = swr_convert(resample.get(), planes.data(), room, bytes ? in : nullptr, frames);
    if (made < 0) return Fail(error, "sound conversion failed: " + AvError(made));
    if (made > 0 &&
        av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(planes.data()), made) != made) {
      return Fail(error, "out of memory");
    }
    return true;
  }

  bool EncodePicture(std::string* error) {
    AVFrame* frame = picture ? picture.get() : rgb.get();
    frame->pts = pictures++;
    return Encode(video.get(), video_stream, frame, error);
  }

  void Remove() {
    if (format && format->pb != nullptr) avio_closep(&format->pb);
    std::error_code ignored;
    if (!temporary.empty()) std::filesystem::remove(temporary, ignored);
  }
};

VideoWriter::VideoWriter() : state_(std::make_unique<State>()) {}

VideoWriter::~VideoWriter() {
  if (!state_->finished) state_->Remove();
}

bool VideoWriter::Open(const std::string& path, const VideoLayout& layout, std::string* error) {
  State& s = *state_;
  // The libraries' own chatter stays off the terminal; their failures come back as results.
  av_log_set_level(AV_LOG_ERROR);
  s.path = path;
  s.layout = layout;
  s.settings = FindSettings(path);
  if (s.settings == nullptr) {
    return s.Fail(error, "unknown video type (the name must end in " + VideoExtensions() + ")");
  }
  const VideoContainer& names = s.settings->names;
  if (layout.bit_rate != 0 && s.settings->quality_options.empty()) {
    return s.Fail(error,
                  std::string(names.extension) + " videos are lossless and take no bit rate");
  }
  const auto missing = [&](const char* encoder, const char* codec) {
    return s.Fail(error, std::string("the installed FFmpeg libraries have no ") + encoder +
                             " encoder (" + codec + "), which " + names.extension + " videos need");
  };
  s.video_codec = avcodec_find_encoder_by_name(names.video_encoder);
  if (s.video_codec == nullptr) return missing(names.video_encoder, names.video_codec);
  s.audio_codec = avcodec_find_encoder_by_name(names.audio_encoder);
  if (s.audio_codec == nullptr) return missing(names.audio_encoder, names.audio_codec);

  std::error_code failure;
  if (std::filesystem::is_directory(path, failure)) return s.Fail(error, "is a folder");
  const std::filesystem::path target(path);
  // A hidden name beside the one asked for, so the last step is a rename within one folder.
  std::string hidden(".");
  hidden.append(target.filename().string()).append(".part-").append(std::to_string(getpid()));
  const std::string temporary = (target.parent_path() / hidden).string();
  AVFormatContext* context = nullptr;
  if (avformat_alloc_output_context2(&context, nullptr, names.muxer, temporary.c_str()) < 0 ||
      context == nullptr) {
    return s.Fail(error,
                  std::string("the installed FFmpeg libraries have no ") + names.muxer + " writer");
  }
  s.format.reset(context);
  s.temporary = temporary;
  const int result = avio_open(&s.format->pb, s.temporary.c_str(), AVIO_FLAG_WRITE);
  if (result < 0) {
    s.temporary.clear();
    return s.Fail(error, "cannot write: " + AvError(result));
  }
  s.packet.reset(av_packet_alloc());
  if (!s.packet) return s.Fail(error, "out of memory");
  return true;
}

bool VideoWriter::Start(int width, int height, const WAVEFORMATEX& sound, std::string* error) {
  State& s = *state_;
  s.width = width;
  s.height = height;
  s.sound = sound;
  if (!s.SetUpVideo(error)) return false;
  if (sound.nChannels != 0 && sound.nSamplesPerSec != 0 && !s.SetUpAudio(error)) return false;
  AVDictionary* options = nullptr;
  for (const auto& [name, value] : s.settings->muxer_options) {
    av_dict_set(&options, name, value, 0);
  }
  const int result = avformat_write_header(s.format.get(), &options);
  av_dict_free(&options);
  if (result < 0) return s.Fail(error, "cannot write: " + AvError(result));
  return true;
}

bool VideoWriter::AddPicture(const std::uint8_t* pixels, int pitch, const PALETTEENTRY* palette,
                             std::string* error) {
  State& s = *state_;
  if (av_frame_make_writable(s.rgb.get()) < 0) return s.Fail(error, "out of memory");
  std::uint32_t colours[256];
  for (int i = 0; i < 256; ++i) {
    // BGR0 in memory: blue, green, red, unused.
    const std::uint8_t bytes[4] = {palette[i].peBlue, palette[i].peGreen, palette[i].peRed, 0};
    std::memcpy(&colours[i], bytes, 4);
  }
  const int scale = s.scale;
  for (int y = 0; y < s.height; ++y) {
    const std::uint8_t* source = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
    std::uint8_t* first = s.rgb->data[0] +
                          static_cast<std::ptrdiff_t>(s.top + y * scale) * s.rgb->linesize[0] +
                          static_cast<std::ptrdiff_t>(s.left) * 4;
    auto* out = reinterpret_cast<std::uint32_t*>(first);
    for (int x = 0; x < s.width; ++x) {
      out = std::fill_n(out, scale, colours[source[x]]);
    }
    for (int copy = 1; copy < scale; ++copy) {
      std::memcpy(first + static_cast<std::ptrdiff_t>(copy) * s.rgb->linesize[0], first,
                  static_cast<std::size_t>(s.width) * scale * 4);
    }
  }
  if (s.picture) {
    if (av_frame_make_writable(s.picture.get()) < 0) return s.Fail(error, "out of memory");
    sws_scale(s.convert.get(), s.rgb->data, s.rgb->linesize, 0, s.rgb->height, s.picture->data,
              s.picture->linesize);
  }
  return s.EncodePicture(error);
}

bool VideoWriter::RepeatPicture(std::string* error) {
  State& s = *state_;
  AVFrame* frame = s.picture ? s.picture.get() : s.rgb.get();
  // The encoder may still hold the last picture: a private copy to stamp the new time on.
  if (av_frame_make_writable(frame) < 0) return s.Fail(error, "out of memory");
  return s.EncodePicture(error);
}

bool VideoWriter::AddSound(const std::uint8_t* bytes, std::size_t size, std::string* error) {
  State& s = *state_;
  if (!s.audio || size == 0) return true;
  const int frames = static_cast<int>(size / s.sound.nBlockAlign);
  return s.Resample(bytes, frames, error) && s.DrainSound(false, error);
}

bool VideoWriter::Finish(std::string* error) {
  State& s = *state_;
  if (!s.Encode(s.video.get(), s.video_stream, nullptr, error)) return false;
  if (s.audio) {
    if (!s.Resample(nullptr, 0, error) || !s.DrainSound(true, error) ||
        !s.Encode(s.audio.get(), s.audio_stream, nullptr, error)) {
      return false;
    }
  }
  int result = av_write_trailer(s.format.get());
  if (result < 0) return s.Fail(error, "cannot write: " + AvError(result));
  result = avio_closep(&s.format->pb);
  if (result < 0) return s.Fail(error, "cannot write: " + AvError(result));
  std::error_code failure;
  std::filesystem::rename(s.temporary, s.path, failure);
  if (failure) return s.Fail(error, "cannot write: " + failure.message());
  s.finished = true;
  return true;
}

const std::string& VideoWriter::path() const {
  return state_->path;
}
bool VideoWriter::has_sound() const {
  return state_->audio != nullptr;
}
std::int64_t VideoWriter::pictures() const {
  return state_->pictures;
}
int VideoWriter::width() const {
  return state_->video ? state_->video->width : 0;
}
int VideoWriter::height() const {
  return state_->video ? state_->video->height : 0;
}
