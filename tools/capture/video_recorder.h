// Lays a headless run out on the video's 60 Hz timeline: one picture for every vertical blank
// from the first frame shown to the last (a blank with no new frame shows the picture still on
// the screen), and beside it, from the same blank, what the sound device played (silence for a
// blank in which it played nothing). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/headless/headless_backend.h"
#include "video_output.h"

class VideoRecorder {
 public:
  VideoRecorder(VideoWriter* writer, const HeadlessAudio* audio) : writer_(writer), audio_(audio) {}

  // Hooks: after the sound device's step of every vertical blank, and for every frame shown.
  void VerticalBlank(std::uint64_t tick);
  void Present(const PresentedFrame& shown);

  // Ends the file; what was played after the last frame shown is left out. False, with the
  // reason, when this or any earlier step failed.
  bool Finish(std::string* error);

 private:
  void Stop(const std::string& error);

  VideoWriter* writer_;
  const HeadlessAudio* audio_;
  bool started_ = false;
  bool failed_ = false;
  std::string error_;
  std::uint64_t last_tick_ = 0;        // of the last picture written
  std::size_t sound_seen_ = 0;         // bytes of the device's record already taken
  std::vector<std::uint8_t> pending_;  // sound of the blanks after last_tick_
  int width_ = 0;
  int height_ = 0;
};
