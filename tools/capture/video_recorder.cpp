#include "video_recorder.h"

namespace {

constexpr std::uint64_t kBlanksPerSecond = 60;

}  // namespace

void VideoRecorder::VerticalBlank(std::uint64_t tick) {
  // Before the first frame, only the blank of that frame counts.
  if (!started_) pending_.clear();
  const std::vector<std::uint8_t>& played = audio_->played();
  if (played.size() > sound_seen_) {
    pending_.insert(pending_.end(), played.begin() + static_cast<std::ptrdiff_t>(sound_seen_),
                    played.end());
    sound_seen_ = played.size();
    return;
  }
  const WAVEFORMATEX& format = audio_->format();
  if (format.nChannels == 0) return;
  // A blank as long as the device's own step for it, so the sound stays on the frames' clock.
  const std::uint64_t rate = format.nSamplesPerSec;
  const std::uint64_t frames =
      rate * tick / kBlanksPerSecond - rate * (tick - 1) / kBlanksPerSecond;
  pending_.insert(pending_.end(), frames * format.nBlockAlign,
                  format.wBitsPerSample == 8 ? std::uint8_t{128} : std::uint8_t{0});
}

void VideoRecorder::Present(const PresentedFrame& shown) {
  if (failed_) return;
  std::string error;
  if (!started_) {
    started_ = true;
    width_ = shown.width;
    height_ = shown.height;
    if (!writer_->Start(shown.width, shown.height, audio_->format(), &error)) return Stop(error);
  } else {
    if (shown.width != width_ || shown.height != height_) {
      return Stop(writer_->path() +
                  ": the display mode changed during the run; a video keeps one size");
    }
    if (shown.tick == last_tick_) return;  // never two frames in one blank on this backend
    for (std::uint64_t tick = last_tick_ + 1; tick < shown.tick; ++tick) {
      if (!writer_->RepeatPicture(&error)) return Stop(error);
    }
  }
  last_tick_ = shown.tick;
  if (!writer_->AddPicture(shown.pixels, shown.pitch, shown.palette, &error) ||
      !writer_->AddSound(pending_.data(), pending_.size(), &error)) {
    return Stop(error);
  }
  pending_.clear();
}

bool VideoRecorder::Finish(std::string* error) {
  if (!failed_ && !started_)
    Stop(writer_->path() + ": no frame was shown, so there is no video to write");
  if (!failed_) {
    std::string failure;
    if (!writer_->Finish(&failure)) Stop(failure);
  }
  if (failed_) *error = error_;
  return !failed_;
}

void VideoRecorder::Stop(const std::string& error) {
  failed_ = true;
  error_ = error;
}
