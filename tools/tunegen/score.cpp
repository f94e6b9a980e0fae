/*
 * Turns the score text into a Score one line at a time: keyword lines set the song, declare
 * instruments and collect order names, a pattern line opens a block whose rows must follow
 * numbered 0..63, and each row's cells are converted to XM note, instrument, volume-column and
 * effect bytes. Order names are resolved only after the whole text is read. Every fault goes
 * through Fail, so the first one ends parsing with a ScoreError naming its line.
 */
#include "score.h"

#include <cctype>
#include <map>
#include <sstream>

namespace tunegen {
namespace {

// Marked noreturn so callers can use a value right after a failed check without a fallback return.
[[noreturn]] void Fail(int line, const std::string& what) {
  throw ScoreError("line " + std::to_string(line) + ": " + what);
}

// Strips spaces, tabs and carriage returns at both ends; an all-blank line becomes empty.
std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  std::size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Two hex digits, or -1.
int Hex2(const std::string& s) {
  if (s.size() != 2 || HexDigit(s[0]) < 0 || HexDigit(s[1]) < 0) return -1;
  return HexDigit(s[0]) * 16 + HexDigit(s[1]);
}

// Only plain decimal digits pass, so signs and hex are rejected before stoi; the value must lie in
// lo..hi inclusive.
int Number(int line, const std::string& s, int lo, int hi) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) {
    Fail(line, "expected a number, got \"" + s + "\"");
  }
  int v = std::stoi(s);
  if (v < lo || v > hi) {
    Fail(line, s + " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
  }
  return v;
}

// "C-4", "F#2": XM note 1..96 (C-0 is 1); "===" key off (97); "..." none (0).
std::uint8_t ParseNote(int line, const std::string& s) {
  if (s == "...") return 0;
  if (s == "===") return 97;
  static const std::map<char, int> kSemitone = {{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5},
                                                {'G', 7}, {'A', 9}, {'B', 11}};
  // Only a three-character text is looked up, so the checks of s[1] and s[2] below never read past
  // the end.
  auto it = s.size() == 3 ? kSemitone.find(s[0]) : kSemitone.end();
  if (it == kSemitone.end() || (s[1] != '-' && s[1] != '#') || s[2] < '0' || s[2] > '7') {
    Fail(line, "bad note \"" + s + "\" (write C-4, F#2, === or ...)");
  }
  if (s[1] == '#' && (s[0] == 'E' || s[0] == 'B')) Fail(line, "no such note \"" + s + "\"");
  // Octave times 12 plus semitone, one more for a sharp, plus one so C-0 is 1: F#2 gives 24 + 5 +
  // 1 + 1 = 31 and B-7 gives 96.
  return static_cast<std::uint8_t>((s[2] - '0') * 12 + it->second + (s[1] == '#') + 1);
}

// Volume column: ".." none, "00".."40" set volume (hex), "-x" / "+x" slide down / up per tick,
// "Dx" / "Ux" fine slide down / up, "Vx" vibrato depth x, "Mx" tone portamento speed x0.
std::uint8_t ParseVolume(int line, const std::string& s) {
  if (s == "..") return 0;
  int v = Hex2(s);
  // A set volume is written as hex 00..40 and stored offset by 0x10, so 40 (64) becomes 0x50 and
  // 20 becomes 0x30.
  if (v >= 0 && v <= 0x40 && std::isdigit(static_cast<unsigned char>(s[0]))) {
    return static_cast<std::uint8_t>(0x10 + v);
  }
  static const std::map<char, int> kCommand = {{'-', 0x60}, {'+', 0x70}, {'D', 0x80},
                                               {'U', 0x90}, {'V', 0xB0}, {'M', 0xF0}};
  auto it = s.size() == 2 ? kCommand.find(s[0]) : kCommand.end();
  int x = s.size() == 2 ? HexDigit(s[1]) : -1;
  if (it == kCommand.end() || x < 0) {
    Fail(line, "bad volume column \"" + s + "\" (00..40, -x, +x, Dx, Ux, Vx, Mx or ..)");
  }
  // The command's high nibble plus the digit, so -3 gives 0x63 and M4 gives 0xF4.
  return static_cast<std::uint8_t>(it->second + x);
}

// Effect column: "..." none, or the XM effect letter and two hex digits. Only the effects the
// player plays are accepted; position jumps are never needed, the song wraps by itself.
void ParseEffect(int line, const std::string& s, Cell& cell) {
  if (s == "...") return;
  // The first character is the effect type as one hex digit, the other two its parameter: F06 is
  // type 0xF with parameter 6.
  int param = s.size() == 3 ? Hex2(s.substr(1)) : -1;
  int type = s.size() == 3 ? HexDigit(s[0]) : -1;
  if (param < 0 || type < 0) Fail(line, "bad effect \"" + s + "\"");
  switch (type) {
    case 0x0:
      if (param == 0) Fail(line, "arpeggio 000 does nothing; write ...");
      break;
    case 0x1:  // portamento up
    case 0x2:  // portamento down
    case 0x3:  // tone portamento
    case 0x4:  // vibrato
    case 0x5:  // tone portamento + volume slide
    case 0x6:  // vibrato + volume slide
    case 0xA:  // volume slide
      break;
    case 0xC:
      if (param > 0x40) Fail(line, "set volume above 40");
      break;
    case 0xF:
      if (param == 0 || param >= 0x20) Fail(line, "only speeds 01..1F can be set");
      break;
    default:
      Fail(line, "effect " + s.substr(0, 1) + " is not one the intro's player plays");
  }
  cell.has_effect = true;
  cell.effect = static_cast<std::uint8_t>(type);
  cell.param = static_cast<std::uint8_t>(param);
}

Cell ParseCell(int line, const std::string& text, int instrument_count) {
  std::istringstream in(text);
  std::string note, instrument, volume, effect, extra;
  // Each piece between bars must hold exactly four whitespace-separated fields; a fifth token or a
  // missing one fails.
  if (!(in >> note >> instrument >> volume >> effect) || (in >> extra)) {
    Fail(line, "a channel needs four fields: note instrument volume effect");
  }
  Cell cell;
  cell.note = ParseNote(line, note);
  if (instrument != "..") {
    int i = Hex2(instrument);
    // Hex2 gives -1 for a malformed number, which fails here too; only instruments declared on
    // earlier lines count, so instrument lines must come first.
    if (i < 1 || i > instrument_count) Fail(line, "no instrument " + instrument);
    cell.instrument = static_cast<std::uint8_t>(i);
  }
  cell.volume = ParseVolume(line, volume);
  ParseEffect(line, effect, cell);
  return cell;
}

}  // namespace

Score ParseScore(const std::string& text) {
  Score score;
  std::vector<std::pair<int, std::string>> order_names;  // line, pattern name
  std::map<std::string, int> pattern_index;
  // Points into score.patterns; it is set right after the push_back that creates it and cleared by
  // close_pattern before the next push_back, so a reallocation never leaves it dangling while in
  // use.
  Pattern* pattern = nullptr;
  int pattern_line = 0;
  int next_row = 0;

  auto close_pattern = [&](int line) {
    if (pattern && next_row != kRows) {
      Fail(line, "pattern " + pattern->name + " has " + std::to_string(next_row) + " rows, needs " +
                     std::to_string(kRows));
    }
    pattern = nullptr;
  };

  std::istringstream in(text);
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    ++line;
    std::string s = Trim(raw);
    if (s.empty() || s[0] == '#') continue;

    // A leading digit marks a row; anything else is a keyword line.
    if (std::isdigit(static_cast<unsigned char>(s[0]))) {
      if (!pattern) Fail(line, "a row outside a pattern block");
      std::size_t bar = s.find('|');
      if (bar == std::string::npos) Fail(line, "a row needs \"|\" between its channels");
      int row = Number(line, Trim(s.substr(0, bar)), 0, kRows - 1);
      if (row != next_row) Fail(line, "expected row " + std::to_string(next_row));
      std::string rest = s.substr(bar + 1);
      for (int c = 0; c < kChannels; ++c) {
        std::size_t end = rest.find('|');
        // Every channel but the last must be followed by a bar and the last must not, so a row
        // reads like 00 | cell | cell | cell | cell.
        if ((c < kChannels - 1) != (end != std::string::npos)) {
          Fail(line, "a row needs exactly " + std::to_string(kChannels) + " channels");
        }
        pattern->cells[row][c] =
            ParseCell(line, rest.substr(0, end), static_cast<int>(score.instruments.size()));
        rest = end == std::string::npos ? "" : rest.substr(end + 1);
      }
      ++next_row;
      continue;
    }

    std::istringstream words(s);
    std::string key;
    words >> key;
    std::string value = Trim(s.substr(key.size()));
    if (key == "pattern") {
      close_pattern(line);
      if (value.empty() || pattern_index.count(value)) {
        Fail(line, "a pattern needs a new name");
      }
      pattern_index[value] = static_cast<int>(score.patterns.size());
      score.patterns.push_back(Pattern{});
      pattern = &score.patterns.back();
      pattern->name = value;
      pattern_line = line;
      next_row = 0;
    } else if (pattern) {
      Fail(line, "expected row " + std::to_string(next_row) + " of pattern " + pattern->name +
                     " (begun on line " + std::to_string(pattern_line) + ")");
    } else if (key == "name") {
      if (value.size() > 20) Fail(line, "the module name has at most 20 characters");
      score.name = value;
    } else if (key == "speed") {
      score.speed = Number(line, value, 1, 31);
    } else if (key == "bpm") {
      score.bpm = Number(line, value, 32, 255);
    } else if (key == "restart") {
      score.restart = Number(line, value, 0, 254);
    } else if (key == "instrument") {
      std::string number, name;
      words >> number >> name;
      // Numbers are hex and must run on without gaps: the first is 01, the tenth 0A.
      if (Hex2(number) != static_cast<int>(score.instruments.size()) + 1 || name.empty()) {
        Fail(line, "instruments are numbered 01, 02, ... in order, each with a name");
      }
      score.instruments.push_back(name);
    } else if (key == "order") {
      for (std::string name; words >> name;) order_names.emplace_back(line, name);
    } else {
      Fail(line, "unknown line \"" + key + "\"");
    }
  }
  // Closes the last block, failing if its rows stop short.
  close_pattern(line);

  // Resolved only now because, by the rule above, order lines come before any pattern block they
  // name.
  for (const auto& [order_line, name] : order_names) {
    auto it = pattern_index.find(name);
    if (it == pattern_index.end()) Fail(order_line, "no pattern named " + name);
    score.orders.push_back(it->second);
  }
  if (score.orders.empty() || score.orders.size() > 255) {
    Fail(line, "the order list needs 1..255 entries");
  }
  if (score.restart >= static_cast<int>(score.orders.size())) {
    Fail(line, "restart lies behind the order list");
  }
  // Number never returns 0 for these, so 0 here means the line was never given.
  if (score.speed == 0 || score.bpm == 0) Fail(line, "speed and bpm must be given");
  return score;
}

}  // namespace tunegen
