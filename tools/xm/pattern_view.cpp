// The pattern view through ncurses.
#include "pattern_view.h"

#include <ncurses.h>

#include <algorithm>
#include <cstdio>

#include "xm_tool.h"

namespace {

// A cell is 13 characters plus the separator printed after it in Draw.
constexpr int kCellWidth = 14;  // "C-4 01 40 A0F" and a bar
constexpr int kRowLabel = 4;    // " 12 "
constexpr int kHeaderLines = 4;
constexpr int kFooterLines = 3;  // instrument names (two lines) and the keys

// "C-4", "C#4", "===" (key off) or "...".
std::string NoteText(std::uint8_t note) {
  static const char* const kNames[] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                       "F#", "G-", "G#", "A-", "A#", "B-"};
  if (note == 97) return "===";
  if (note == 0 || note > 96) return "...";
  // Notes 1 to 96 run C-0 to B-7, so note 49 is (48 % 12) "C-" and octave 48 / 12 = 4, giving
  // "C-4".
  return std::string(kNames[(note - 1) % 12]) + static_cast<char>('0' + (note - 1) / 12);
}

// The volume column as trackers print it: a volume in hex, or a command letter and digit.
std::string VolumeText(std::uint8_t v) {
  static const char kCommands[] = "-+DUSVPLRM";  // 6x..Fx
  char text[3] = "..";
  // 0x10 to 0x50 print as volumes 00 to 40. 0x01 to 0x0F and 0x51 to 0x5F print as "..".
  if (v >= 0x10 && v <= 0x50) {
    std::snprintf(text, sizeof text, "%02X", v - 0x10);
  } else if (v >= 0x60) {
    // The high nibble picks the letter, so 0x60 gives '-' and 0xF0 gives 'M'; the low nibble is
    // the digit, so 0x6A prints "-A".
    text[0] = kCommands[(v >> 4) - 6];
    text[1] = "0123456789ABCDEF"[v & 0xF];
  }
  return text;
}

std::string CellText(const tessaly_xm_cell& c) {
  char instrument[3] = "..";
  if (c.instrument != 0) std::snprintf(instrument, sizeof instrument, "%02X", c.instrument);
  char effect[4] = "...";
  // Effect 0 with parameter 0 means no effect and stays "..."; effect 0 with any other parameter
  // is printed.
  if (c.effect != 0 || c.param != 0) {
    std::snprintf(effect, sizeof effect, "%c%02X", CellEffectLetter(c.effect), c.param);
  }
  return NoteText(c.note) + " " + instrument + " " + VolumeText(c.volume) + " " + effect;
}

}  // namespace

PatternView::PatternView(const tessaly_xm_module* module, std::uint32_t song_length)
    : module_(module), song_length_(song_length) {
  // The colour pairs set up here are used by Draw: pair 1 for the meters and pair 2 for the
  // header. The -1 background keeps the terminal's own.
  initscr();
  cbreak();
  noecho();
  keypad(stdscr, TRUE);
  curs_set(0);
  if (has_colors()) {
    start_color();
    use_default_colors();
    init_pair(1, COLOR_GREEN, -1);   // meters
    init_pair(2, COLOR_YELLOW, -1);  // the header
  }
}

PatternView::~PatternView() {
  endwin();
}

int PatternView::PatternAt(unsigned order) const {
  // The loader keeps every order entry, or only those naming a pattern the file has: the
  // song's length tells which.
  const unsigned stored = tessaly_xm_module_song_length(module_);
  // When the stored order count differs from the played song length, the loader dropped entries
  // naming missing patterns, so those entries are skipped while counting positions. An `order`
  // past the end gives -1.
  const bool all_kept = stored == song_length_;
  unsigned position = 0;
  for (unsigned i = 0; i < stored; ++i) {
    const int entry = tessaly_xm_module_order(module_, i);
    if (!all_kept && static_cast<unsigned>(entry) >= tessaly_xm_module_patterns(module_)) continue;
    if (position++ == order) return entry;
  }
  return -1;
}

void PatternView::Draw(const ViewStatus& s) {
  erase();
  const int width = COLS;
  const int height = LINES;
  // An 80-column terminal holds (80 - 4) / 14 = 5 channels; at least one channel is always shown.
  visible_channels_ = static_cast<unsigned>(std::max(1, (width - kRowLabel) / kCellWidth));
  const unsigned channels = tessaly_xm_module_channels(module_);
  // After a resize or a scroll, the first channel is pulled back so the last window of channels
  // stays full.
  if (first_channel_ + visible_channels_ > channels) {
    first_channel_ = channels > visible_channels_ ? channels - visible_channels_ : 0;
  }
  const unsigned last = std::min(channels, first_channel_ + visible_channels_);

  attron(A_BOLD | COLOR_PAIR(2));
  mvprintw(0, 0, "%s%s  \"%s\"", s.place.c_str(), s.path.c_str(),
           tessaly_xm_module_stored_name(module_));
  attroff(A_BOLD | COLOR_PAIR(2));
  mvprintw(1, 0, "tracker: %s", tessaly_xm_module_tracker(module_));
  const int pattern = s.row_known ? PatternAt(s.order) : -1;
  mvprintw(2, 0, "order %3u/%-3u pattern %3d  row %3u  %s%s", s.order, song_length_, pattern, s.row,
           s.time.c_str(), s.settings.c_str());

  // Channel headers with their level meters.
  for (unsigned c = first_channel_; c < last; ++c) {
    const int x = kRowLabel + static_cast<int>(c - first_channel_) * kCellWidth;
    const std::uint32_t level = c < kViewChannels ? s.levels[c] : 0;
    // peak_level_ only ever rises from 1, so the meters are relative to the loudest level seen
    // since the view opened, and the division never divides by zero.
    peak_level_ = std::max(peak_level_, level);
    const int bars = static_cast<int>(level * 10 / peak_level_);
    mvprintw(3, x, "%2u", c + 1);
    attron(COLOR_PAIR(1));
    for (int b = 0; b < 10; ++b) mvaddch(3, x + 3 + b, b < bars ? '#' : '.');
    attroff(COLOR_PAIR(1));
  }

  // The pattern's rows around the playing one.
  const int lines = height - kHeaderLines - kFooterLines;
  if (pattern >= 0 && lines > 0) {
    const auto stored = static_cast<unsigned>(pattern);
    const bool exists = stored < tessaly_xm_module_patterns(module_);
    // An order entry naming a pattern the file lacks is drawn as 64 empty rows.
    const unsigned rows = exists ? tessaly_xm_pattern_rows(module_, stored) : 64;
    const int middle = kHeaderLines + lines / 2;
    for (int line = kHeaderLines; line < kHeaderLines + lines; ++line) {
      // The playing row sits on the middle line, and the rows before and after it fill the lines
      // above and below. Rows outside the pattern leave their lines blank.
      const int r = static_cast<int>(s.row) + line - middle;
      if (r < 0 || r >= static_cast<int>(rows)) continue;
      if (line == middle) attron(A_REVERSE);
      mvprintw(line, 0, "%3d ", r);
      for (unsigned c = first_channel_; c < last; ++c) {
        tessaly_xm_cell cell{};
        if (exists) tessaly_xm_pattern_cell(module_, stored, static_cast<unsigned>(r), c, &cell);
        const int x = kRowLabel + static_cast<int>(c - first_channel_) * kCellWidth;
        mvprintw(line, x, "%s%c", CellText(cell).c_str(), c + 1 < last ? '|' : ' ');
      }
      if (line == middle) attroff(A_REVERSE);
    }
  }

  // Instrument names, as many as two lines hold.
  std::string names;
  for (unsigned i = 0; i < tessaly_xm_module_instruments(module_); ++i) {
    const std::string name = tessaly_xm_instrument_name(module_, i);
    if (name.empty()) continue;
    names += std::to_string(i + 1) + " " + name + "  ";
  }
  const int footer = height - kFooterLines;
  // Without room below the header, the footer is not drawn at all.
  if (footer > kHeaderLines) {
    mvaddnstr(footer, 0, names.c_str(), width);
    // Names beyond two screen widths are cut off; the second line starts where the first was cut.
    if (static_cast<int>(names.size()) > width) {
      mvaddnstr(footer + 1, 0, names.c_str() + width, width);
    }
    mvaddnstr(height - 1, 0, kPlayKeysHelp, width);
  }
  refresh();
}

Key PatternView::ReadKey(int ms, int* channel) {
  // getch waits at most `ms` and returns ERR when no key came, which is read as no key.
  timeout(ms);
  const int c = getch();
  switch (c) {
    case ERR:
      return Key::kNone;
    case KEY_RESIZE:
      return Key::kRedraw;
    case KEY_LEFT:
      return Key::kBack;
    case KEY_RIGHT:
      return Key::kOn;
    case KEY_UP:
      return Key::kPreviousOrder;
    case KEY_DOWN:
      return Key::kNextOrder;
    case KEY_SLEFT:
    case ',':
      // The view scrolls its own channels here. The key is still returned so the caller knows a
      // key came, while the caller itself does nothing with it.
      if (first_channel_ > 0) --first_channel_;
      return Key::kChannelsLeft;
    case KEY_SRIGHT:
    case '.':
      if (first_channel_ + visible_channels_ < tessaly_xm_module_channels(module_))
        ++first_channel_;
      return Key::kChannelsRight;
    default:
      return KeyForChar(c, channel);
  }
}
