// The FastTracker 2 Extended Module (XM) file layout: offsets, sizes and flags of every field
// the player reads or a writer writes, all little-endian. One declaration for the loader, the
// tune generator and the tests' module writer.
#pragma once

#include <cstdint>

namespace xm {

// --- Module header (offsets from the start of the file) --------------------------------------

inline constexpr char kSignature[] = "Extended Module: ";
constexpr std::uint32_t kSignatureLength = 17;
constexpr std::uint32_t kOffName = 17;
constexpr std::uint32_t kNameLength = 20;
constexpr std::uint32_t kOffEofByte = 37;
constexpr std::uint8_t kEofByte = 0x1A;
constexpr std::uint32_t kOffTrackerName = 38;
constexpr std::uint32_t kTrackerNameLength = 20;
constexpr std::uint32_t kOffVersion = 58;
constexpr std::uint32_t kOffHeaderSize = 60;  // counted from here: data follows at 60 + size
constexpr std::uint32_t kOffSongLength = 64;
constexpr std::uint32_t kOffRestart = 66;
constexpr std::uint32_t kOffChannels = 68;
constexpr std::uint32_t kOffPatterns = 70;
constexpr std::uint32_t kOffInstruments = 72;
constexpr std::uint32_t kOffFlags = 74;
constexpr std::uint32_t kOffTempo = 76;  // default ticks per row
constexpr std::uint32_t kOffBpm = 78;
constexpr std::uint32_t kOffOrders = 80;
constexpr std::uint32_t kOrderEntries = 256;
constexpr std::uint32_t kHeaderSize = 276;  // the usual header size, order table included
constexpr std::uint32_t kFirstPattern = kOffHeaderSize + kHeaderSize;

constexpr std::uint16_t kFlagLinearFrequencies = 0x0001;  // else the Amiga table

// Versions. 1.04 stores the patterns, then each instrument with its sample headers and data.
// 1.02 and 1.03 store every instrument with its sample headers first, then the patterns, then
// the data of all samples; 1.02 pattern headers also keep the row count in one byte (rows - 1).
constexpr std::uint16_t kVersion102 = 0x0102;
constexpr std::uint16_t kVersion103 = 0x0103;
constexpr std::uint16_t kVersion104 = 0x0104;

// --- Pattern header (offsets from the pattern's start) ---------------------------------------

constexpr std::uint32_t kOffPatternHeaderLength = 0;  // the packed data follows at this offset
constexpr std::uint32_t kOffPatternPacking = 4;       // always 0
constexpr std::uint32_t kOffPatternRows = 5;          // 16 bits, 1..256
constexpr std::uint32_t kOffPatternPackedSize = 7;    // 16 bits; 0 = an empty pattern
constexpr std::uint32_t kPatternHeaderSize = 9;
// Version 1.02.
constexpr std::uint32_t kOffPatternRows102 = 5;  // 8 bits: rows - 1
constexpr std::uint32_t kOffPatternPackedSize102 = 6;
constexpr std::uint32_t kPatternHeaderSize102 = 8;

// Packed cells: a byte with kPackedMask set says which fields follow (note, instrument,
// volume, effect type, effect parameter, in this order); any other byte is the note of a full
// five-byte cell.
constexpr std::uint8_t kPackedMask = 0x80;
constexpr std::uint8_t kPackNote = 0x01;
constexpr std::uint8_t kPackInstrument = 0x02;
constexpr std::uint8_t kPackVolume = 0x04;
constexpr std::uint8_t kPackEffect = 0x08;
constexpr std::uint8_t kPackParam = 0x10;
constexpr std::uint8_t kPackAll = 0x1F;
constexpr std::uint32_t kCellFields = 5;
constexpr std::uint8_t kKeyOff = 97;  // note byte of a key off; notes are 1..96

// --- Commands ----------------------------------------------------------------------------------

// An effect type is its command's place in this table: '0'..'9' are 0..9, 'A'..'Z' 10..35.
inline constexpr char kCommandLetters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::uint32_t kCommandTypes = 36;
constexpr std::uint8_t kLastCommand = 0x21;  // X, extra fine portamento: the last one FT2 plays
constexpr std::uint8_t Command(char letter) {
  return static_cast<std::uint8_t>(letter <= '9' ? letter - '0' : letter - 'A' + 10);
}
// The letter of an effect type ('?' beyond Z).
constexpr char CommandLetter(std::uint8_t type) {
  return type < kCommandTypes ? kCommandLetters[type] : '?';
}
constexpr std::uint8_t kCommandPositionJump = Command('B');
constexpr std::uint8_t kCommandPatternBreak = Command('D');
constexpr std::uint8_t kCommandExtended = Command('E');  // Exy: sub-command x, parameter y
constexpr std::uint8_t kCommandKeyOff = Command('K');    // Kxx: key off on tick xx
constexpr std::uint8_t kExtendedPatternLoop = 0x6;       // E6x

// The commands' places in a profile's translation tables: the effect types up to kLastCommand,
// then E's sub-commands (Ex at kExtendedBase + x); a volume-column command by the high digit
// of its byte, '6'..'F' (0x60..0xFF) at 0..9.
constexpr std::uint32_t kExtendedBase = kLastCommand + 1;
constexpr std::uint32_t kTranslatedCommands = kExtendedBase + 16;
constexpr std::uint32_t Extended(std::uint32_t x) {
  return kExtendedBase + x;
}
constexpr std::uint8_t kFirstVolumeCommand = 0x60;
constexpr std::uint32_t kVolumeCommands = 10;
constexpr std::uint32_t VolumeCommand(char digit) {
  return Command(digit) - (kFirstVolumeCommand >> 4);
}
inline constexpr char kExtendedLetter = kCommandLetters[kCommandExtended];

// --- Instrument header (offsets from the instrument's start) ---------------------------------

constexpr std::uint32_t kOffInstrumentSize = 0;  // the first sample header follows at this size
constexpr std::uint32_t kOffInstrumentName = 4;
constexpr std::uint32_t kInstrumentNameLength = 22;
constexpr std::uint32_t kOffInstrumentType = 26;
constexpr std::uint32_t kOffSampleCount = 27;
constexpr std::uint32_t kOffSampleHeaderSize = 29;
constexpr std::uint32_t kOffKeymap = 33;  // sample number per note, 96 bytes
constexpr std::uint32_t kNotes = 96;
constexpr std::uint32_t kOffVolPoints = 129;  // 12 points of (x, y), 16 bits each
constexpr std::uint32_t kOffPanPoints = 177;
constexpr std::uint32_t kEnvelopePoints = 12;
constexpr std::uint32_t kEnvelopePointSize = 4;
constexpr std::uint32_t kOffVolPointCount = 225;
constexpr std::uint32_t kOffPanPointCount = 226;
constexpr std::uint32_t kOffVolSustain = 227;  // then loop start point, loop end point
constexpr std::uint32_t kOffPanSustain = 230;  // then loop start point, loop end point
constexpr std::uint32_t kOffVolType = 233;
constexpr std::uint32_t kOffPanType = 234;
constexpr std::uint32_t kOffVibratoType = 235;
constexpr std::uint32_t kOffVibratoSweep = 236;
constexpr std::uint32_t kOffVibratoDepth = 237;
constexpr std::uint32_t kOffVibratoRate = 238;
constexpr std::uint32_t kOffFadeout = 239;
constexpr std::uint32_t kShortInstrumentSize = 29;  // an instrument without samples
constexpr std::uint32_t kInstrumentFields = 241;    // every field up to the fadeout
constexpr std::uint32_t kInstrumentSize = 263;      // the usual size, reserved bytes included

// Envelope type bits.
constexpr std::uint8_t kEnvOn = 0x01;
constexpr std::uint8_t kEnvSustain = 0x02;
constexpr std::uint8_t kEnvLoop = 0x04;

// --- Sample header (offsets from the sample header's start) ----------------------------------

constexpr std::uint32_t kOffSampleLength = 0;  // bytes of stored data (ADPCM: samples)
constexpr std::uint32_t kOffLoopStart = 4;     // bytes
constexpr std::uint32_t kOffLoopLength = 8;    // bytes
constexpr std::uint32_t kOffVolume = 12;
constexpr std::uint32_t kOffFinetune = 13;  // signed
constexpr std::uint32_t kOffSampleType = 14;
constexpr std::uint32_t kOffPanning = 15;
constexpr std::uint32_t kOffRelativeNote = 16;  // signed
constexpr std::uint32_t kOffSamplePacking = 17;
constexpr std::uint32_t kOffSampleName = 18;
constexpr std::uint32_t kSampleNameLength = 22;
constexpr std::uint32_t kSampleFields = 17;  // every field up to the relative note
constexpr std::uint32_t kSampleHeaderSize = 40;

// Sample type bits.
constexpr std::uint8_t kLoopMask = 0x03;  // 0 none, 1 forward, 2 (or 3) ping-pong
constexpr std::uint8_t kLoopForward = 0x01;
constexpr std::uint8_t kLoopPingPong = 0x02;
constexpr std::uint8_t kSixteenBit = 0x10;

// Sample packing byte: 0 for delta-coded data; kPackingAdpcm for 4-bit ADPCM (8-bit samples
// only): a table of 16 signed deltas, then one byte per two samples, the low nibble first,
// each nibble adding its table entry to the running value.
constexpr std::uint8_t kPackingAdpcm = 0xAD;
constexpr std::uint32_t kAdpcmTableSize = 16;

// Bytes of ADPCM data for `samples` samples: the table, then two samples per byte.
constexpr std::uint64_t AdpcmBytes(std::uint64_t samples) {
  return kAdpcmTableSize + (samples + 1) / 2;
}

}  // namespace xm
