// tessaly-xm check: what FastTracker 2 would not play as the file's writer intended. Each rule
// looks at the file as stored (tessaly_xm_file) and reports where it occurs; the man page gives
// the background of every rule.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "xm_tool.h"

namespace {

// These are the effect numbers the tool's Command maps the letters B and D to; row loops compare
// cells against them.
constexpr std::uint8_t kCommandPositionJump = Command('B');
constexpr std::uint8_t kCommandPatternBreak = Command('D');
constexpr std::uint8_t kExtendedPatternLoop = 0x6;  // E6x
// FastTracker 2 reads at most this many points per envelope.
constexpr unsigned kEnvelopePoints = 12;

// The file checked: its fields through the API, and its header.
struct File {
  // The file is owned by Check's unique_ptr, which outlives every rule.
  const tessaly_xm_file* file;
  tessaly_xm_file_header header;
  tessaly_xm_cell Cell(unsigned pattern, unsigned row, unsigned channel) const {
    tessaly_xm_cell cell{};
    tessaly_xm_file_pattern_cell(file, pattern, row, channel, &cell);
    return cell;
  }
  // The first order position that plays each pattern.
  std::map<int, int> FirstOrders() const {
    // emplace keeps the first position a pattern appears at: orders 0, 1, 0 give pattern 0 at 0
    // and pattern 1 at 1.
    std::map<int, int> first;
    // The order list ends where the API returns a negative value.
    for (int i = 0; tessaly_xm_file_order(file, static_cast<unsigned>(i)) >= 0; ++i) {
      first.emplace(tessaly_xm_file_order(file, static_cast<unsigned>(i)), i);
    }
    return first;
  }
};

constexpr std::size_t kPlacesShown = 8;  // places listed per finding; the rest are counted

// One kind of problem and every place it occurs.
struct Finding {
  std::string what;
  std::vector<std::string> places;
};

class Findings {
 public:
  void Add(const std::string& what, const std::string& place) {
    // Findings are grouped by their text and kept in first-seen order, so each kind prints once
    // with all its places.
    auto [it, added] = index_.emplace(what, list_.size());
    if (added) list_.push_back(Finding{what, {}});
    list_[it->second].places.push_back(place);
  }
  const std::vector<Finding>& list() const { return list_; }

 private:
  std::map<std::string, std::size_t> index_;
  std::vector<Finding> list_;
};

// FastTracker 2's effect column: 0-9, A-F, G, H, K, L, P, R, T and X (X1, X2).
bool Ft2HasEffect(std::uint8_t effect, std::uint8_t param) {
  // Effects 0 to 15 (0-9 and A-F) are all FastTracker 2's.
  if (effect <= 0x0F) return true;
  switch (effect) {
    // Numbered as letters after the digits: G=16, H=17, K=20, L=21, P=25, R=27, T=29, X=33.
    case 16:
    case 17:
    case 20:
    case 21:
    case 25:
    case 27:
    case 29:  // G H K L P R T
      return true;
    case 33:  // X: only X1 and X2 (extra fine portamento)
      // The high nibble of X's parameter selects its subcommand.
      return (param >> 4) == 1 || (param >> 4) == 2;
    default:
      return false;
  }
}

std::string CellPlace(int order, int pattern, int row, int channel) {
  char text[96];
  // An order of -1 means the pattern is never played from the order list. Channels are shown
  // 1-based.
  if (order >= 0) {
    std::snprintf(text, sizeof text, "order %d (pattern %d), row %d, channel %d", order, pattern,
                  row, channel + 1);
  } else {
    std::snprintf(text, sizeof text, "pattern %d (not in the order list), row %d, channel %d",
                  pattern, row, channel + 1);
  }
  return text;
}

std::string Hex2(unsigned v) {
  char text[8];
  // Masks to the low byte, so the result is always two uppercase hex digits.
  std::snprintf(text, sizeof text, "%02X", v & 0xFF);
  return text;
}

void CheckHeader(const File& file, Findings* out) {
  const tessaly_xm_file_header& f = file.header;
  // Each header value outside FastTracker 2's range adds one place under its message.
  if (f.channels > 32) {
    out->Add("more than 32 channels: FastTracker 2 plays at most 32",
             "header: " + std::to_string(f.channels) + " channels");
  }
  if (f.speed > 31 || f.speed == 0) {
    out->Add("initial speed outside 1..31: FastTracker 2 does not take it",
             "header: speed " + std::to_string(f.speed));
  }
  if (f.bpm < 32 || f.bpm > 255) {
    out->Add("initial BPM outside 32..255: FastTracker 2 does not take it",
             "header: BPM " + std::to_string(f.bpm));
  }
  if (f.song_length == 0 || f.song_length > 256) {
    out->Add("song length outside 1..256", "header: " + std::to_string(f.song_length));
  }
  // Checked for each order entry, so a marker repeated in the list shows at every position.
  for (unsigned i = 0; tessaly_xm_file_order(file.file, i) >= 0; ++i) {
    const int p = tessaly_xm_file_order(file.file, i);
    const std::string place = "order " + std::to_string(i);
    if (p == 254) {
      out->Add(
          "order-list separator marker (254) of other trackers: FastTracker 2 plays it as a "
          "pattern of 64 empty rows",
          place);
    } else if (p == 255) {
      out->Add(
          "order-list end marker (255) of other trackers: FastTracker 2 plays on past it, "
          "through 64 empty rows",
          place);
    } else if (static_cast<unsigned>(p) >= f.patterns) {
      out->Add("order names a pattern the file lacks: FastTracker 2 plays 64 empty rows",
               place + ": pattern " + std::to_string(p));
    }
  }
}

void CheckPatterns(const File& file, Findings* out) {
  const tessaly_xm_file_header& f = file.header;
  const std::map<int, int> first_order = file.FirstOrders();
  // Loops over the patterns actually read, which may be fewer than the header's count.
  for (unsigned p = 0; p < f.patterns_read; ++p) {
    const unsigned rows = tessaly_xm_file_pattern_rows(file.file, p);
    // 64-bit so that rows times channels cannot overflow.
    const std::uint64_t cells = std::uint64_t{rows} * f.channels;
    const unsigned stored = tessaly_xm_file_pattern_cells_stored(file.file, p);
    const auto found = first_order.find(static_cast<int>(p));
    const int order = found == first_order.end() ? -1 : found->second;
    // Reported, but the cells are still scanned.
    if (rows == 0 || rows > 256) {
      out->Add("pattern row count outside 1..256", "pattern " + std::to_string(p));
    }
    if (stored < cells) {
      out->Add("pattern data ends early: the missing cells play as empty ones",
               "pattern " + std::to_string(p) + ": " + std::to_string(stored) + " of " +
                   std::to_string(cells) + " cells");
    }
    for (std::uint64_t i = 0; i < cells; ++i) {
      // Cells are walked row by row: with 4 channels, cell 9 is row 2, channel index 1, shown as
      // channel 2.
      const int row = static_cast<int>(i / f.channels);
      const int channel = static_cast<int>(i % f.channels);
      const tessaly_xm_cell c =
          file.Cell(p, static_cast<unsigned>(row), static_cast<unsigned>(channel));
      // An empty effect (0 with parameter 00) is skipped, while 0 with a parameter still counts as
      // an arpeggio.
      if (c.effect != 0 || c.param != 0) {
        const std::string label = std::string(1, CellEffectLetter(c.effect)) + Hex2(c.param);
        if (!Ft2HasEffect(c.effect, c.param)) {
          out->Add(std::string("command ") + CellEffectLetter(c.effect) +
                       (c.effect == 33 ? "x (not X1 or X2)" : "") +
                       ": not a FastTracker 2 command (another tracker's extension); FastTracker "
                       "2 ignores it",
                   CellPlace(order, p, row, channel) + ": " + label);
        } else if (c.effect == kCommandExtended && (c.param >> 4) == 0) {
          out->Add("command E0x (Amiga filter): does nothing in FastTracker 2",
                   CellPlace(order, p, row, channel) + ": " + label);
        }
      }
      // In the volume column, 10-50 set the volume and 60 and above are commands; these two ranges
      // are left over.
      if ((c.volume >= 0x01 && c.volume <= 0x0F) || (c.volume >= 0x51 && c.volume <= 0x5F)) {
        out->Add("volume-column value that FastTracker 2 ignores (01-0F, 51-5F)",
                 CellPlace(order, p, row, channel) + ": " + Hex2(c.volume));
      }
      // Values up to key off itself are valid.
      if (c.note > TESSALY_XM_NOTE_KEY_OFF) {
        out->Add("note value past key off (98 and above): FastTracker 2 plays no note",
                 CellPlace(order, p, row, channel) + ": " + std::to_string(c.note));
      }
    }
  }
}

void CheckEnvelope(const tessaly_xm_envelope& e, const std::string& kind, const std::string& place,
                   Findings* out) {
  // A disabled envelope is not checked, however odd its points are.
  if (!(e.type & TESSALY_XM_ENVELOPE_ON)) return;
  if (e.points == 0 || e.points > kEnvelopePoints) {
    out->Add(kind + " envelope with no points or more than 12: FastTracker 2 reads 12 at most",
             place + ": " + std::to_string(e.points) + " points");
    // The points are not read further when the count is out of range.
    return;
  }
  for (unsigned p = 1; p < e.points; ++p) {
    if (e.x[p] <= e.x[p - 1]) {
      out->Add(kind +
                   " envelope points out of order: FastTracker 2 jumps where time runs "
                   "backwards",
               place + ": point " + std::to_string(p + 1) + " at tick " + std::to_string(e.x[p]) +
                   " after tick " + std::to_string(e.x[p - 1]));
      // Only the first backwards step is reported per envelope.
      break;
    }
  }
  if (((e.type & TESSALY_XM_ENVELOPE_SUSTAIN) && e.sustain >= e.points) ||
      ((e.type & TESSALY_XM_ENVELOPE_LOOP) &&
       (e.loop_end >= e.points || e.loop_start > e.loop_end))) {
    out->Add(kind + " envelope sustain or loop point past its last point or out of order", place);
  }
}

void CheckInstruments(const File& file, Findings* out) {
  for (unsigned i = 0; i < file.header.instruments_read; ++i) {
    // Instruments are shown from 1, matching tracker numbering.
    const std::string where = "instrument " + std::to_string(i + 1);
    tessaly_xm_envelope envelope{};
    tessaly_xm_file_envelope(file.file, i, TESSALY_XM_ENVELOPE_VOLUME, &envelope);
    CheckEnvelope(envelope, "volume", where, out);
    // The same struct is reused; each call refills it for the other envelope kind.
    tessaly_xm_file_envelope(file.file, i, TESSALY_XM_ENVELOPE_PANNING, &envelope);
    CheckEnvelope(envelope, "panning", where, out);
    const unsigned samples = tessaly_xm_file_instrument_samples(file.file, i);
    if (samples > 16) {
      out->Add("more than 16 samples in an instrument: FastTracker 2 keeps 16",
               where + ": " + std::to_string(samples) + " samples");
    }
    for (unsigned s = 0; s < samples; ++s) {
      tessaly_xm_sample_header sample{};
      tessaly_xm_file_sample(file.file, i, s, &sample);
      const std::string place = where + ", sample " + std::to_string(s + 1);
      if (sample.type & TESSALY_XM_SAMPLE_STEREO) {
        out->Add(
            "stereo sample data (other trackers): FastTracker 2 plays the two channels one "
            "after the other as one mono sample",
            place);
      }
      if (sample.packing == TESSALY_XM_PACKING_ADPCM) {
        out->Add("ADPCM-packed sample (ModPlug): FastTracker 2 reads the packed bytes as sound",
                 place);
      }
      if ((sample.type & TESSALY_XM_SAMPLE_LOOP_MASK) != 0 && sample.loop_length != 0 &&
          std::uint64_t{sample.loop_start} + sample.loop_length > sample.length) {
        out->Add("loop past the sample's end: FastTracker 2 cuts the loop at the end",
                 place + ": loop " + std::to_string(sample.loop_start) + "+" +
                     std::to_string(sample.loop_length) + " of " + std::to_string(sample.length) +
                     " bytes");
      }
      // Both loop bits are set at once.
      if ((sample.type & TESSALY_XM_SAMPLE_LOOP_MASK) == 3) {
        out->Add("loop type 3: FastTracker 2 plays it as a ping-pong loop", place);
      }
      if (sample.volume > 64) {
        out->Add("sample volume above 64: FastTracker 2 takes 64",
                 place + ": " + std::to_string(sample.volume));
      }
    }
  }
}

// What FastTracker 2 plays its own way where other players (libxmp among them) play it
// otherwise: notes for the musician, not faults of the file.
void CheckPlayerDifferences(const File& file, Findings* out) {
  const tessaly_xm_file_header& f = file.header;
  for (unsigned i = 0; i < f.instruments_read; ++i) {
    for (unsigned s = 0; s < tessaly_xm_file_instrument_samples(file.file, i); ++s) {
      tessaly_xm_sample_header sample{};
      tessaly_xm_file_sample(file.file, i, s, &sample);
      // Empty samples are skipped. Only finetunes whose low three bits are set fall between
      // FastTracker 2's steps: 13 plays as 8.
      if (sample.length == 0 || (sample.finetune & 7) == 0) continue;
      out->Add(
          "finetune between FastTracker 2's 16 steps a semitone: FastTracker 2 (and libopenmpt) "
          "plays it rounded down, libxmp as written",
          "instrument " + std::to_string(i + 1) + ", sample " + std::to_string(s + 1) + ": " +
              std::to_string(sample.finetune) + " plays as " +
              std::to_string(sample.finetune & ~7));
    }
  }
  const std::map<int, int> first_order = file.FirstOrders();
  const unsigned channels = f.channels;
  // With no channels there are no cells, and loop_row could not be sized.
  for (unsigned p = 0; p < f.patterns_read && channels != 0; ++p) {
    const auto found = first_order.find(static_cast<int>(p));
    const int order = found == first_order.end() ? -1 : found->second;
    // Loop starts are tracked per channel and reset for each pattern; 0 is both the default and
    // the start of a pattern.
    std::vector<int> loop_row(channels, 0);
    std::vector<tessaly_xm_cell> row(channels);
    for (unsigned r = 0; r < tessaly_xm_file_pattern_rows(file.file, p); ++r) {
      bool jumps = false;
      for (unsigned c = 0; c < channels; ++c) {
        row[c] = file.Cell(p, r, c);
        // A break or jump anywhere in the row affects the loops on every channel of that row.
        jumps |= row[c].effect == kCommandPositionJump || row[c].effect == kCommandPatternBreak;
      }
      for (unsigned c = 0; c < channels; ++c) {
        if (row[c].effect != kCommandExtended || (row[c].param >> 4) != kExtendedPatternLoop) {
          continue;
        }
        const std::string place =
            CellPlace(order, static_cast<int>(p), static_cast<int>(r), static_cast<int>(c)) +
            ": E" + Hex2(row[c].param);
        // E60 marks the loop start. Any other E6x is a loop-back, checked against the row flag and
        // the start remembered for its channel.
        if ((row[c].param & 0x0F) == 0) {
          loop_row[c] = static_cast<int>(r);
        } else if (jumps) {
          out->Add(
              "pattern loop beside a break or jump in one row: FastTracker 2 goes on to the next "
              "pattern (at the loop's row when the loop comes later in the row), libxmp loops",
              place);
        } else if (loop_row[c] > 0) {
          out->Add(
              "pattern loop back to a row after row 0: FastTracker 2 starts the next pattern at "
              "that row, libxmp at row 0",
              place + " (row " + std::to_string(loop_row[c]) + ")");
        }
      }
    }
  }
}

// Each finding with its first places, under `heading` when there is one and it has findings.
void PrintFindings(const Findings& findings, const char* heading) {
  if (findings.list().empty()) return;
  if (heading != nullptr) std::fprintf(Out(), "%s:\n", heading);
  for (const Finding& f : findings.list()) {
    std::fprintf(Out(), "%s\n", f.what.c_str());
    // At most eight places are listed for each finding; the rest appear as a count.
    for (std::size_t i = 0; i < f.places.size() && i < kPlacesShown; ++i) {
      std::fprintf(Out(), "  %s\n", f.places[i].c_str());
    }
    if (f.places.size() > kPlacesShown) {
      std::fprintf(Out(), "  ... and %zu more\n", f.places.size() - kPlacesShown);
    }
  }
}

}  // namespace

int Check(const std::string& path) {
  tessaly_xm_error error{};
  const std::unique_ptr<tessaly_xm_file, void (*)(tessaly_xm_file*)> read(
      tessaly_xm_file_read(path.c_str(), &error), tessaly_xm_file_free);
  if (!read) {
    std::fprintf(Err(), "tessaly-xm: %s\n", error.message);
    // Only running out of memory counts as a failure; any other read error refuses the file.
    return error.code == TESSALY_XM_NO_MEMORY ? kExitFailed : kExitRefused;
  }
  File file{read.get(), {}};
  tessaly_xm_file_header_of(file.file, &file.header);
  const tessaly_xm_file_header& facts = file.header;
  // These two checks refuse the file outright instead of reporting findings. The rules need a
  // usable channel count and a complete set of headers and patterns.
  if (facts.channels == 0 || facts.channels > 127) {
    std::fprintf(Err(), "tessaly-xm: %s: refused: %u channels\n", path.c_str(), facts.channels);
    return kExitRefused;
  }
  if (!facts.complete) {
    std::fprintf(Err(), "tessaly-xm: %s: refused: the file ends inside its headers or patterns\n",
                 path.c_str());
    return kExitRefused;
  }
  Findings findings;
  CheckHeader(file, &findings);
  CheckPatterns(file, &findings);
  CheckInstruments(file, &findings);
  Findings differences;
  // Player differences are kept apart: they are printed but never change the exit code.
  CheckPlayerDifferences(file, &differences);
  std::fprintf(Out(), "%s: written by %s\n", path.c_str(), tessaly_xm_file_tracker(file.file));
  if (findings.list().empty()) {
    std::fprintf(Out(), "clean: FastTracker 2 plays it as written\n");
    // A file with no findings exits OK even when the players differ on it.
    PrintFindings(differences, "where other players differ from FastTracker 2");
    return kExitOk;
  }
  PrintFindings(findings, nullptr);
  std::fprintf(Out(), "%zu finding(s)\n", findings.list().size());
  PrintFindings(differences, "where other players differ from FastTracker 2");
  // Any finding at all makes the check fail.
  return kExitFailed;
}
