// The two handler tables, indexed by effect code. Codes the loader never produces stay empty.
#include "music/effects.h"

const RowHandler row_handlers[EFFECT_CODE_COUNT] = {
    RowArpeggio,           // 0x00 arpeggio
    RowPortaUp,            // 0x01 portamento up
    RowPortaDown,          // 0x02 portamento down
    RowTonePorta,          // 0x03 tone portamento
    RowVibrato,            // 0x04 vibrato
    RowVolumeSlideMemory,  // 0x05 tone portamento + volume slide
    RowVolumeSlideMemory,  // 0x06 vibrato + volume slide
    RowTremolo,            // 0x07 tremolo
    RowSetPanning,         // 0x08 set panning
    RowSampleOffset,       // 0x09 sample offset
    RowVolumeSlideMemory,  // 0x0A volume slide
    nullptr,               // 0x0B
    RowSetVolume,          // 0x0C set volume
    RowPatternBreak,       // 0x0D pattern break
    RowSetSpeed,           // 0x0E set speed
    RowSetGlobalVolume,    // 0x0F set global volume
    nullptr,               // 0x10
    nullptr,               // 0x11
    nullptr,               // 0x12
    nullptr,               // 0x13
    nullptr,               // 0x14
    RowExtraFinePorta,     // 0x15 extra fine portamento
    RowFinePortaUp,        // 0x16 fine portamento up
    RowFinePortaDown,      // 0x17 fine portamento down
    nullptr,               // 0x18
    nullptr,               // 0x19
    nullptr,               // 0x1A
    nullptr,               // 0x1B
    nullptr,               // 0x1C
    nullptr,               // 0x1D
    nullptr,               // 0x1E
    RowFineVolumeUp,       // 0x1F fine volume slide up
    RowFineVolumeDown,     // 0x20 fine volume slide down
    nullptr,               // 0x21
    RowNoteDelay,          // 0x22 note delay
};

const TickHandler tick_handlers[EFFECT_CODE_COUNT] = {
    TickArpeggio,              // 0x00 arpeggio
    TickPortaUp,               // 0x01 portamento up
    TickPortaDown,             // 0x02 portamento down
    TickTonePorta,             // 0x03 tone portamento
    TickVibrato,               // 0x04 vibrato
    TickTonePortaVolumeSlide,  // 0x05 tone portamento + volume slide
    TickVibratoVolumeSlide,    // 0x06 vibrato + volume slide
    TickTremolo,               // 0x07 tremolo
    nullptr,                   // 0x08 set panning
    nullptr,                   // 0x09 sample offset
    TickVolumeSlide,           // 0x0A volume slide
    nullptr,                   // 0x0B
    nullptr,                   // 0x0C set volume
    nullptr,                   // 0x0D pattern break
    nullptr,                   // 0x0E set speed
    nullptr,                   // 0x0F set global volume
    nullptr,                   // 0x10
    nullptr,                   // 0x11
    nullptr,                   // 0x12
    nullptr,                   // 0x13
    nullptr,                   // 0x14
    nullptr,                   // 0x15 extra fine portamento
    nullptr,                   // 0x16 fine portamento up
    nullptr,                   // 0x17 fine portamento down
    nullptr,                   // 0x18
    nullptr,                   // 0x19
    nullptr,                   // 0x1A
    nullptr,                   // 0x1B
    nullptr,                   // 0x1C
    nullptr,                   // 0x1D
    nullptr,                   // 0x1E
    nullptr,                   // 0x1F fine volume slide up
    nullptr,                   // 0x20 fine volume slide down
    nullptr,                   // 0x21
    TickNoteDelay,             // 0x22 note delay
};
