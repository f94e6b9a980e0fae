// Loudness of a render (EBU R128 through libebur128): integrated loudness and true peak, and
// the gain that brings a render to a loudness without its true peak passing the ceiling.
#pragma once

#include <cstdint>

#include "render_plan.h"

struct Loudness {
  double integrated_lufs = 0;  // -inf for silence
  double true_peak_dbtp = 0;   // -inf for silence
};

// The true peak a normalized render may reach.
constexpr double kTruePeakCeilingDbtp = -1.0;

// Renders the plan's frames (as RenderInto would, fade included, no channel muted beyond the
// plan's) and measures them. False with one line on Err() when libebur128 fails. Moves the
// plan's player: the thread that uses it.
bool MeasureLoudness(const RenderPlan& plan, Loudness* loudness);

// The gain in dB that brings `measured` to `target_lufs`, lowered where the true peak would
// pass kTruePeakCeilingDbtp (`limited` then set).
double NormalizeGainDb(const Loudness& measured, double target_lufs, bool* limited);
