// The keys tessaly-xm play acts on, whether read from the raw terminal or through the pattern
// view.
#pragma once

enum class Key {
  kNone,
  kBack,
  kOn,
  kPreviousOrder,
  kNextOrder,
  kPause,
  kQuit,
  kMute,
  kSlower,
  kFaster,
  kLower,
  kHigher,
  kPreviousSong,
  kNextSong,
  kChannelsLeft,  // the pattern view: scroll the channels shown
  kChannelsRight,
  kRedraw  // the terminal changed size; stays last: play's key table is sized by it
};

// The key a plain character stands for (kNone when none); 1-9 set *channel (0-based).
Key KeyForChar(int c, int* channel);

// One line naming the keys.
extern const char* const kPlayKeysHelp;
