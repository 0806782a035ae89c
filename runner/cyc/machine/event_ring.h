// event_ring.h - a flight recorder of rare, interesting events: fixed 24-byte
// records stamped with the CPU cycle and the frame, the newest 1,048,576 kept.
#pragma once

#include <cstdint>
#include <cstdio>

struct event_rec {
    uint64_t cycle;
    uint32_t frame;
    uint16_t kind;
    uint16_t a;
    uint32_t b;
    uint32_t c;  // repeat count of folded events, or a third value
};
static_assert(sizeof(event_rec) == 24, "event_rec is 24 bytes");

enum event_kind : uint16_t {
    EV_NONE = 0,
    EV_FDS_READ, EV_FDS_WRITE, EV_FDS_IRQ, EV_FDS_ACK, EV_FDS_BYTE, EV_FDS_MOTOR, EV_FDS_REWIND,
    EV_FDS_READY, EV_FDS_END, EV_FDS_SIDE, EV_FDS_CRC, EV_FDS_WRUN, EV_FDS_WBLOCK, EV_FDS_SAVE,
    EV_FDS_LOAD, EV_VIEW_VALID, EV_VIEW_REJECT, EV_VIEW_INVALID, EV_VIEW_EXIT, EV_RAM_INTERP,
    EV_VIEW_FRAME, EV_FDS_ENV, EV_FDS_AUDIO, EV_FDS_IDREQ, EV_FDS_IDBYTES, EV_FDS_SPAN, EV_FDS_HLE,
    EV_MOD_HOOK, EV_MOD_CALL, EV_MOD_FAIL, EV_STATE, EV_VIDEO,
    EV_KIND_COUNT
};
static_assert(EV_KIND_COUNT == 33, "kinds 0..32");

constexpr uint64_t EVENT_RING_CAPACITY = 1048576;

extern uint32_t frame_counter;  // frames run since power-on: the frame runner advances it, records carry it

void event_record(uint16_t kind, uint16_t a, uint32_t b);
void event_record_ex(uint16_t kind, uint16_t a, uint32_t b, uint32_t c);
void event_ring_reset();                 // count, totals and frame_counter to 0
uint64_t event_ring_count();
uint64_t event_ring_total(uint16_t kind);
bool event_ring_newest(event_rec* out);  // false when nothing is held
void event_ring_dump(FILE* f, uint32_t first_frame, uint32_t last_frame);
void event_ring_set_suppressed(bool on); // isolated calls record nothing
void event_ring_init_env();              // TARVOLINE_CYC_RING_DUMP: dump at exit
void event_ring_dump_at_exit();
const char* event_kind_name(uint16_t kind);
