// A video file with its sound, written through FFmpeg's libraries: the container and codecs
// follow the file name (.mp4: H.264 + AAC, .webm: VP9 + Opus, .mkv: FFV1 + FLAC, lossless).
// Pictures are palette indices scaled up by a whole factor, nearest neighbour, at 60 frames per
// second; sound is the sound buffer's PCM. The file is written under a temporary name beside
// the one asked for and renamed only when complete. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ddraw.h"
#include "platform/dsound.h"

// Where the screen's pictures go in the video's and how many bits they may take.
struct VideoLayout {
  int scale = 3;  // each screen pixel as scale x scale video pixels, the video just as large
  // With both set, the video's own size instead: the screen at the largest whole scale that
  // fits, centred on black.
  int width = 0;
  int height = 0;
  std::int64_t bit_rate = 0;  // the picture's bits a second; 0: the format's constant quality
};

class VideoWriter {
 public:
  VideoWriter();
  ~VideoWriter();  // an unfinished file is removed
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // Checks the extension and that the installed libraries have its muxer and encoders, and
  // creates the file under a temporary name in the same folder. False, with a reason naming
  // what is wrong, for an unknown extension, a missing encoder, a bit rate for a lossless
  // format or a file that cannot be made.
  bool Open(const std::string& path, const VideoLayout& layout, std::string* error);
  // Sets up the picture stream for width x height indices, and the sound stream for `sound`
  // (none when it has no channels), and writes the file's header. False when the screen does
  // not fit in the layout's size.
  bool Start(int width, int height, const WAVEFORMATEX& sound, std::string* error);
  // The next picture, shown for one sixtieth of a second. `pixels` has `pitch` bytes a row.
  bool AddPicture(const std::uint8_t* pixels, int pitch, const PALETTEENTRY* palette,
                  std::string* error);
  // The last picture once more.
  bool RepeatPicture(std::string* error);
  // More sound, in the format given to Start (whole sample frames).
  bool AddSound(const std::uint8_t* bytes, std::size_t size, std::string* error);
  // Flushes the encoders, ends the file and gives it the name asked for.
  bool Finish(std::string* error);

  const std::string& path() const;
  bool has_sound() const;
  std::int64_t pictures() const;
  int width() const;
  int height() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
