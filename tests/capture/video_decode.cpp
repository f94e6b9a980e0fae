/*
 * Decodes a media file with FFmpeg. DecodeVideo opens the container, opens a decoder for the best
 * picture stream and the best sound stream where each exists, records their parameters, then hands
 * each packet to a Reader. Reader runs the packet through its decoder and converts the frames:
 * pictures into one RGB24 buffer passed to the visitor, and sound into interleaved 16-bit samples
 * appended to the output. The conversion contexts are built from the first frame of each kind and
 * reused, so later frames are converted with that first frame's settings.
 */
#include "video_decode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace {

// A stream of -1 means none was found; the destructor frees the context even when opening stopped
// partway.
struct Decoder {
  AVCodecContext* context = nullptr;
  int stream = -1;
  ~Decoder() { avcodec_free_context(&context); }
};

bool OpenDecoder(AVFormatContext* format, AVMediaType type, Decoder* decoder) {
  const AVCodec* codec = nullptr;
  // Gives the stream index, or a negative value when there is none, and fills in the decoder
  // chosen for it.
  decoder->stream = av_find_best_stream(format, type, -1, -1, &codec, 0);
  if (decoder->stream < 0) return false;
  decoder->context = avcodec_alloc_context3(codec);
  return decoder->context != nullptr &&
         avcodec_parameters_to_context(decoder->context,
                                       format->streams[decoder->stream]->codecpar) >= 0 &&
         avcodec_open2(decoder->context, codec, nullptr) >= 0;
}

class Reader {
 public:
  Reader(const PictureVisitor& visit, DecodedVideo* out) : visit_(visit), out_(out) {}
  ~Reader() {
    sws_freeContext(convert_);
    swr_free(&resample_);
    av_frame_free(&frame_);
  }

  bool Picture(const AVFrame* frame) {
    const AVPixelFormat format = static_cast<AVPixelFormat>(frame->format);
    // The first picture fixes the pixel format, range and converter for the whole file.
    if (convert_ == nullptr) {
      out_->pixel_format = av_get_pix_fmt_name(format);
      out_->colour_range = frame->color_range == AVCOL_RANGE_JPEG ? "pc" : "tv";
      // Same size in and out, so only the format is converted and no pixels are resampled.
      convert_ =
          sws_getContext(frame->width, frame->height, format, frame->width, frame->height,
                         AV_PIX_FMT_RGB24, SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
      if (convert_ == nullptr) return false;
      // Only a BT.709 tag picks the 709 matrix; any other tag falls back to swscale's default
      // coefficients.
      const int space = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
      // The source range follows the frame's tag and the output is always full range; 1 << 16 is
      // 1.0 in 16.16 fixed point, so contrast and saturation are left unchanged.
      sws_setColorspaceDetails(convert_, sws_getCoefficients(space),
                               frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                               sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
      // One reused buffer, for example 960x720x3 = 2,073,600 bytes; a visitor that keeps pixels
      // must copy them before returning.
      rgb_.resize(static_cast<std::size_t>(frame->width) * frame->height * 3);
    }
    std::uint8_t* planes[4] = {rgb_.data(), nullptr, nullptr, nullptr};
    // Rows are packed with no padding, so 960 pixels give a stride of 2880.
    int strides[4] = {frame->width * 3, 0, 0, 0};
    sws_scale(convert_, frame->data, frame->linesize, 0, frame->height, planes, strides);
    // Indices start at 0, and pictures ends as the count.
    visit_(out_->pictures++, rgb_.data(), strides[0]);
    return true;
  }

  bool Sound(const AVFrame* frame) {
    if (resample_ == nullptr) {
      AVChannelLayout layout;
      av_channel_layout_copy(&layout, &frame->ch_layout);
      // The same rate and layout on both sides, so only the sample format changes, to packed S16.
      const int made = swr_alloc_set_opts2(
          &resample_, &layout, AV_SAMPLE_FMT_S16, frame->sample_rate, &layout,
          static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
      av_channel_layout_uninit(&layout);
      if (made < 0 || swr_init(resample_) < 0) return false;
    }
    const int channels = frame->ch_layout.nb_channels;
    const std::size_t at = out_->samples.size();
    out_->samples.resize(at + static_cast<std::size_t>(frame->nb_samples) * channels);
    std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(out_->samples.data() + at)};
    const int made =
        swr_convert(resample_, out, frame->nb_samples,
                    const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
    if (made < 0) return false;
    out_->samples.resize(at + static_cast<std::size_t>(made) * channels);
    return true;
  }

  // Sends a packet (nullptr: the end) and takes every frame the decoder has ready.
  bool Feed(Decoder& decoder, const AVPacket* packet) {
    if (avcodec_send_packet(decoder.context, packet) < 0) return false;
    // Allocated once and reused for every frame of both streams.
    if (frame_ == nullptr) frame_ = av_frame_alloc();
    for (;;) {
      const int result = avcodec_receive_frame(decoder.context, frame_);
      // EAGAIN means more input is needed and EOF follows the null packet; neither is an error.
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
      if (result < 0) return false;
      const bool ok =
          decoder.context->codec_type == AVMEDIA_TYPE_VIDEO ? Picture(frame_) : Sound(frame_);
      // Unreferenced before the result is checked, so the frame is empty for the next receive.
      av_frame_unref(frame_);
      if (!ok) return false;
    }
  }

 private:
  const PictureVisitor& visit_;
  DecodedVideo* out_;
  SwsContext* convert_ = nullptr;
  SwrContext* resample_ = nullptr;
  AVFrame* frame_ = nullptr;
  std::vector<std::uint8_t> rgb_;
};

}  // namespace

bool DecodeVideo(const std::string& path, const PictureVisitor& visit, DecodedVideo* out,
                 std::string* error) {
  av_log_set_level(AV_LOG_ERROR);
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    *error = path + ": cannot open";
    return false;
  }
  // Closes the input on every return below; avformat_close_input takes the pointer's address.
  std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> closer(&format,
                                                                        avformat_close_input);
  if (avformat_find_stream_info(format, nullptr) < 0) {
    *error = path + ": no stream information";
    return false;
  }
  Decoder video;
  Decoder audio;
  // A missing stream leaves its fields at their defaults and its packets unread.
  if (OpenDecoder(format, AVMEDIA_TYPE_VIDEO, &video)) {
    const AVStream* stream = format->streams[video.stream];
    out->video_codec = video.context->codec->name;
    out->width = video.context->width;
    out->height = video.context->height;
    out->rate_num = stream->avg_frame_rate.num;
    out->rate_den = stream->avg_frame_rate.den;
  }
  if (OpenDecoder(format, AVMEDIA_TYPE_AUDIO, &audio)) {
    out->audio_codec = audio.context->codec->name;
    out->sample_rate = audio.context->sample_rate;
    out->channels = audio.context->ch_layout.nb_channels;
  }
  Reader reader(visit, out);
  AVPacket* packet = av_packet_alloc();
  bool ok = true;
  while (ok && av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == video.stream && video.context != nullptr) {
      ok = reader.Feed(video, packet);
    } else if (packet->stream_index == audio.stream && audio.context != nullptr) {
      ok = reader.Feed(audio, packet);
    }
    // av_read_frame refills the same packet, so each one is released here.
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  // A null packet drains the frames a decoder still holds back.
  if (ok && video.context != nullptr) ok = reader.Feed(video, nullptr);
  if (ok && audio.context != nullptr) ok = reader.Feed(audio, nullptr);
  if (!ok) *error = path + ": decoding failed";
  return ok;
}
