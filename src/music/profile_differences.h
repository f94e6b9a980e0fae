// What the intro's profile plays differently from the tracker's, for tessaly-xm info.
#pragma once

#include <string>
#include <vector>

#include "music/module.h"

// What `module` uses that the intro's profile ignores or plays differently, one line
// each ("H: ignored by the intro's profile", "D: played differently", "envelope loops: ..."),
// derived from the two profiles' tables and fields. The module must have been loaded with the
// tracker profile (PLAYER_TRACKER_PROFILE). Any thread.
std::vector<std::string> IntroDifferences(const Module& module);
