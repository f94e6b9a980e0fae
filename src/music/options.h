// The options that choose how a module is loaded and played (profile, output format,
// interpolation, ramping) and the result codes of loading and playing. Plain constants: the
// engine, the intro's player and the tools share them.
#pragma once

#include <cstdint>

// Options of loading and playing (LoadModule, CreatePlayer, PlayerInit).
constexpr std::uint32_t PLAYER_STEREO = 0x01;
constexpr std::uint32_t PLAYER_16BIT = 0x02;
constexpr std::uint32_t PLAYER_LONG_BUFFER = 0x04;
constexpr std::uint32_t PLAYER_HIGH_PRIORITY = 0x10;
constexpr std::uint32_t PLAYER_KEEP_MODULE = 0x20;
// Plays the module as the trackers do (every XM command, their behaviours) instead of with the
// intro's own playback; the intro never sets it.
constexpr std::uint32_t PLAYER_TRACKER_PROFILE = 0x40;
// Interpolates every voice linearly; without it and PLAYER_NEAREST_INTERPOLATION only voices
// slower than the output rate are interpolated and the others take the nearest sample below
// (the intro's mixing).
constexpr std::uint32_t PLAYER_LINEAR_INTERPOLATION = 0x80;
// Every voice takes the nearest sample below its position, none is interpolated. The linear
// option wins over it.
constexpr std::uint32_t PLAYER_NEAREST_INTERPOLATION = 0x100;

// Tracker profile only: volume changes ramp as FastTracker 2 ramps them (a new note fades the
// old voice out while it fades in, set volumes and cuts over 5 ms, other changes over a tick).
constexpr std::uint32_t PLAYER_VOLUME_RAMPING = 0x1000;
// Tracker profile only: every voice resampled with a 4-point cubic, or with a windowed sinc of
// 8 or 16 points, instead of linearly. They win over the linear and nearest options.
constexpr std::uint32_t PLAYER_CUBIC_INTERPOLATION = 0x2000;
constexpr std::uint32_t PLAYER_SINC8_INTERPOLATION = 0x4000;
constexpr std::uint32_t PLAYER_SINC16_INTERPOLATION = 0x8000;

// Result codes of loading and playing (LoadModule, CreatePlayer, PlayerInit, PlayerStart).
constexpr std::uint32_t PLAYER_OK = 0;
constexpr std::uint32_t PLAYER_NOT_READY = 1;
constexpr std::uint32_t PLAYER_NO_THREAD = 2;
constexpr std::uint32_t PLAYER_NO_PLAY = 3;
constexpr std::uint32_t PLAYER_NO_MEMORY = 4;
constexpr std::uint32_t PLAYER_NOT_XM = 5;
constexpr std::uint32_t PLAYER_NO_DSOUND = 6;
constexpr std::uint32_t PLAYER_NO_EVENT = 7;
constexpr std::uint32_t PLAYER_NO_NOTIFY = 8;
constexpr std::uint32_t PLAYER_BAD_MODULE = 9;
