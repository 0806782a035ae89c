// fds_auto.cpp - disk automation: catching the BIOS's disk-ID check to put
// in the side it asks for (auto-swap), a fallback swap for games that poll
// the drive without asking, and per-frame disk-activity detection with load
// spans (fast-load).
//
// Index
//   [SECTION] Notifications from the drive
//   [SECTION] Anchor watch and disk-ID matching
//   [SECTION] Per-frame step and swaps
//   [SECTION] Settings, reset, status and hash
#include <cstring>

#include "runner/cyc/machine/event_ring.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/machine_state.h"

// The automation's whole state, saved byte for byte. The fields before reserved6 are the settings
// and survive fds_auto_reset; everything after them is cleared there.
fds_auto_state fds_auto;

namespace {

// Activity bits gathered during a frame by the drive notifications and by fds_auto_match_disk_id;
// fds_auto_frame reads them and clears them once per frame.
enum : uint8_t { ACT_ID_REQUEST = 1, ACT_TRANSFER = 2, ACT_REWIND = 4 };
// A swap ejects on the first frame step after it is set up, then keeps the disk out for hold
// frames before inserting target.
enum : uint8_t { STEP_IDLE = 0, STEP_EJECT_DUE = 1, STEP_HOLD_OUT = 2 };
// Codes passed as the first argument of hle_event, recorded as EV_FDS_HLE events.
enum : uint16_t {
    HLE_CONFIG = 1,
    HLE_KEEP = 2,
    HLE_SWAP = 3,
    HLE_AMBIGUOUS = 4,
    HLE_NO_MATCH = 5,
    HLE_FALLBACK = 6,
    HLE_EJECTED = 7,
    HLE_INSERTED = 8,
    HLE_CANCEL = 9,
};

constexpr int32_t ID_REQUEST_HOLD_FRAMES = 60;  // frames that stay busy after a disk-ID request
// Consecutive frames that are not busy after which an open load span closes and is recorded.
constexpr uint32_t SPAN_CLOSE_IDLE = 31;
constexpr uint8_t MATCH_HOLD_FRAMES = 3;
constexpr uint8_t FALLBACK_HOLD_FRAMES = 10;
// Twenty poll frames with no activity start a fallback swap; 31 frames in a row without a status
// read clear the poll count.
constexpr uint16_t FALLBACK_POLL_FRAMES = 20;
constexpr uint16_t FALLBACK_QUIET_LIMIT = 31;
// The match result is a 32-bit mask with one bit per side, so sides past 31 are never matched.
constexpr uint32_t MAX_MATCH_SIDES = 32;
constexpr size_t ID_LEN = 10;
constexpr size_t ID_OFFSET = 15;  // the ID's first byte within the disk header, counted from its type byte

// Events use 255 for an empty drive.
uint32_t drive_code() { return fds_drv.inserted < 0 ? 255u : uint32_t(fds_drv.inserted); }

void hle_event(uint16_t code, uint32_t b, uint32_t c) { event_record_ex(EV_FDS_HLE, code, b, c); }

// Bit 0 is auto-swap and bit 1 is fast-load; comparing these bits before and after a change tells
// whether an HLE_CONFIG event is needed.
uint32_t switch_bits() { return uint32_t(fds_auto.auto_swap) | (uint32_t(fds_auto.fast_load) << 1); }

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Notifications from the drive
//-----------------------------------------------------------------------------

void fds_auto_note_transfer() { fds_auto.activity |= ACT_TRANSFER; }

// A rewind sets spin_up, which keeps frames busy until fds_auto_note_scan clears it. It also ends
// the 60-frame hold left by a disk-ID request.
void fds_auto_note_rewind() {
    fds_auto.activity |= ACT_REWIND;
    fds_auto.spin_up = 1;
    fds_auto.activity_hold = 0;
}

void fds_auto_note_scan() { fds_auto.spin_up = 0; }

void fds_auto_note_status_read() { fds_auto.status_reads += 1; }

//-----------------------------------------------------------------------------
// [SECTION] Anchor watch and disk-ID matching
//-----------------------------------------------------------------------------

// The check runs when the opcode at the anchor and its operand are fetched on
// consecutive cycles (DMA may sit between them); other reads do not disarm it.
void fds_auto_watch_read(uint16_t address) {
    if (fds_auto.id_check == 0) return;
    if (address == fds_auto.id_check) {
        // The operand fetch must follow at exactly anchor_cycle + 1 + run_ctl.dma_stolen. For
        // example, an opcode fetch at cycle 1000 with dma_stolen 0 fires on a read of id_check + 1
        // at cycle 1001.
        fds_auto.anchor_cycle = hw.cycles;
        fds_auto.anchor_seen = 1;
    } else if (address == uint16_t(fds_auto.id_check + 1) && fds_auto.anchor_seen &&
               hw.cycles == fds_auto.anchor_cycle + 1 + uint64_t(int64_t(run_ctl.dma_stolen))) {
        // Clearing anchor_seen makes one opcode/operand pair run exactly one match.
        fds_auto.anchor_seen = 0;
        fds_auto_match_disk_id();
    }
}

// A failed machine_peek reads as zero.
static uint8_t peek_or_zero(uint16_t address) {
    uint8_t v = 0;
    return machine_peek(address, &v) ? v : 0;
}

// Each pass clears the lowest set bit, so 0b1010 becomes 0b1000, then 0, giving 2.
static uint32_t count_bits(uint32_t v) {
    uint32_t n = 0;
    for (; v; v &= v - 1) ++n;
    return n;
}

void fds_auto_match_disk_id() {
    // The request pointer is read little-endian from the zero page. Both byte addresses wrap
    // within the page, so for id_pointer $FF the high byte comes from $00.
    const uint16_t ptr = uint16_t(peek_or_zero(fds_auto.id_pointer & 0xFF) |
                                  (peek_or_zero((fds_auto.id_pointer + 1) & 0xFF) << 8));
    uint8_t request[ID_LEN];
    for (size_t k = 0; k < ID_LEN; ++k) request[k] = peek_or_zero(uint16_t(ptr + k));

    uint32_t mask = 0;
    for (uint32_t side = 0; side < fds_side_count() && side < MAX_MATCH_SIDES; ++side) {
        uint32_t len = 0;
        const uint8_t* stream = fds_side_data(side, &len);
        const uint8_t* header = nullptr;
        if (!fds_stream_has_disk_header(stream, len, &header)) continue;
        bool match = true;
        // A request byte of 0xFF matches any header byte. A side matches only when all ten bytes
        // agree with its header from ID_OFFSET on.
        for (size_t k = 0; k < ID_LEN && match; ++k) match = request[k] == 0xFF || request[k] == header[ID_OFFSET + k];
        if (match) mask |= 1u << side;
    }

    // The request is counted, flagged and logged even with auto-swap off, so fast-load busy
    // detection still sees it.
    fds_auto.id_requests += 1;
    fds_auto.activity |= ACT_ID_REQUEST;
    event_record_ex(EV_FDS_IDREQ, ptr, mask, drive_code());
    const auto le32 = [&request](size_t at) {
        return uint32_t(request[at]) | uint32_t(request[at + 1]) << 8 | uint32_t(request[at + 2]) << 16 |
               uint32_t(request[at + 3]) << 24;
    };
    // Bytes 8 and 9 of the request are packed into the 16-bit code; bytes 0-3 and 4-7 fill the two
    // words little-endian.
    event_record_ex(EV_FDS_IDBYTES, uint16_t(request[8] | (request[9] << 8)), le32(0), le32(4));

    if (!fds_auto.auto_swap) return;
    // A real request restarts the fallback sequence and lifts a block set by fds_auto_cancel.
    fds_auto.fallbacks = 0;
    fds_auto.no_fallback = 0;
    const uint32_t matches = count_bits(mask);
    // When the inserted side already matches, it stays in and any pending swap is dropped.
    if (fds_drv.inserted >= 0 && uint32_t(fds_drv.inserted) < MAX_MATCH_SIDES && (mask >> fds_drv.inserted) & 1) {
        hle_event(HLE_KEEP, uint32_t(fds_drv.inserted), mask);
        fds_auto.step = STEP_IDLE;
    } else if (matches == 1) {
        uint8_t target = 0;
        while (!((mask >> target) & 1)) ++target;
        hle_event(HLE_SWAP, target, mask);
        fds_auto.target = target;
        fds_auto.step = STEP_EJECT_DUE;
        fds_auto.hold = MATCH_HOLD_FRAMES;
    } else {
        // With no match or several matches, the drive is left as it is and only the outcome is
        // logged.
        hle_event(matches ? HLE_AMBIGUOUS : HLE_NO_MATCH, mask, drive_code());
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Per-frame step and swaps
//-----------------------------------------------------------------------------

static void swap_step(uint8_t activity, uint32_t status_reads) {
    fds_auto_state& a = fds_auto;
    // Eject due: if the drive is already empty, ejected_side becomes 255, so the later insert
    // counts as a swap rather than a reinsert.
    if (a.step == STEP_EJECT_DUE) {
        if (fds_drv.inserted >= 0) {
            a.ejected_side = uint8_t(fds_drv.inserted);
            fds_eject_tagged(2);
            hle_event(HLE_EJECTED, a.ejected_side, a.hold);
        } else {
            a.ejected_side = 255;
        }
        a.step = STEP_HOLD_OUT;
        return;
    }
    if (a.step == STEP_HOLD_OUT) {
        // With hold 3 set on the eject frame, the next three frames count 2, 1, 0, and the insert
        // happens on the third.
        if (a.hold > 0) a.hold -= 1;
        if (a.hold == 0) {
            a.step = STEP_IDLE;
            // The insert happens only if the drive is still empty; if a disk was put in meanwhile,
            // the swap ends without being counted.
            if (fds_drv.inserted < 0 && fds_insert_tagged(a.target, 2)) {
                if (a.target == a.ejected_side) a.reinserts += 1;
                else a.swaps += 1;
                hle_event(HLE_INSERTED, a.target, a.fallbacks);
            }
        }
        return;
    }
    // Any drive activity arms the fallback (unless it is blocked) and restarts both counts, so a
    // fallback can only fire after the activity stops.
    if (activity || a.spin_up || a.activity_hold > 0) {
        if (!a.no_fallback) a.armed = 1;
        a.poll_frames = a.quiet_frames = 0;
        return;
    }
    if (!a.armed || fds_drv.inserted < 0) return;
    // Poll frames need not be consecutive: fewer than 31 quiet frames between reads keep the
    // count.
    if (status_reads) {
        a.poll_frames += 1;
        a.quiet_frames = 0;
    } else if (++a.quiet_frames >= FALLBACK_QUIET_LIMIT) {
        a.poll_frames = a.quiet_frames = 0;
        return;
    }
    if (a.poll_frames < FALLBACK_POLL_FRAMES) return;

    // The game polls the drive but never asks: put the same side back once
    // (some games only want to see the disk change), then try the next side.
    const uint32_t put_back = a.fallbacks == 0 ? uint32_t(fds_drv.inserted)
                                               : (uint32_t(fds_drv.inserted) + 1) % fds_side_count();
    hle_event(HLE_FALLBACK, put_back, a.poll_frames);
    a.target = uint8_t(put_back);
    a.step = STEP_EJECT_DUE;
    a.hold = FALLBACK_HOLD_FRAMES;
    // Disarming means the next fallback needs fresh activity and a new stretch of polling.
    a.armed = 0;
    a.poll_frames = a.quiet_frames = 0;
    if (a.fallbacks < 255) a.fallbacks += 1;
    // With step set to eject due, this call ejects in the same frame and returns at once.
    swap_step(0, 0);
}

void fds_auto_frame() {
    fds_auto_state& a = fds_auto;
    // The frame's accumulators are taken and cleared, so notifications arriving during the next
    // frame start from zero.
    const uint8_t activity = a.activity;
    const uint32_t status_reads = a.status_reads;
    a.activity = 0;
    a.status_reads = 0;

    // busy is computed before activity_hold is decremented. A pending swap counts as busy only
    // while auto-swap is on.
    a.busy = activity || a.spin_up || a.activity_hold > 0 || (a.auto_swap && a.step != STEP_IDLE);
    if (a.activity_hold > 0) a.activity_hold -= 1;
    // Set after the decrement, so a new request gives a full 60 frames starting with the next
    // frame.
    if (activity & ACT_ID_REQUEST) a.activity_hold = ID_REQUEST_HOLD_FRAMES;

    const int32_t frame = int32_t(frame_counter);
    // A span runs from its first to its last busy frame. span_load_frames counts only the busy
    // frames; idle gaps shorter than 31 frames do not close it.
    if (a.busy) {
        if (!a.span_open) {
            a.span_open = 1;
            a.span_first = frame;
            a.span_load_frames = 0;
        }
        a.span_last = frame;
        a.span_load_frames += 1;
        a.span_idle = 0;
    } else if (a.span_open && ++a.span_idle >= SPAN_CLOSE_IDLE) {
        a.span_open = 0;
        a.spans += 1;
        // The load count is clamped to 15 bits, and bit 15 flags fast-load. A span from frame 100
        // to frame 149 reports length 50.
        const uint32_t load = a.span_load_frames < 32767 ? uint32_t(a.span_load_frames) : 32767u;
        event_record_ex(EV_FDS_SPAN, uint16_t(load | (a.fast_load ? 0x8000u : 0u)), uint32_t(a.span_first),
                        uint32_t(a.span_last - a.span_first + 1));
    }

    if (a.auto_swap) swap_step(activity, status_reads);
}

//-----------------------------------------------------------------------------
// [SECTION] Settings, reset, status and hash
//-----------------------------------------------------------------------------

void fds_auto_configure(const fds_auto_settings* settings) {
    fds_auto_state& a = fds_auto;
    const uint32_t before = switch_bits();
    const bool swap_was_on = a.auto_swap;
    a.id_check = settings->id_check;
    a.id_pointer = settings->id_pointer;
    // Auto-swap stays off without an anchor address, since no disk-ID check could ever fire.
    a.auto_swap = settings->auto_swap && settings->id_check != 0;
    a.fast_load = settings->fast_load ? 1 : 0;
    if (swap_was_on && !a.auto_swap && a.step != STEP_IDLE) {
        // Never leave the drive empty halfway through a swap.
        if (a.step == STEP_HOLD_OUT && fds_drv.inserted < 0) fds_insert_tagged(a.target, 2);
        a.step = STEP_IDLE;
    }
    // Changing only the addresses records no event.
    if (switch_bits() != before) hle_event(HLE_CONFIG, switch_bits(), a.id_check);
}

void fds_auto_reset() {
    // Only auto_swap, fast_load, id_check and id_pointer, which lie before reserved6, are kept.
    constexpr size_t kept = offsetof(fds_auto_state, reserved6);
    std::memset(reinterpret_cast<uint8_t*>(&fds_auto) + kept, 0, sizeof fds_auto - kept);
    if (fds_auto.auto_swap || fds_auto.fast_load) hle_event(HLE_CONFIG, switch_bits(), fds_auto.id_check);
}

void fds_auto_cancel() {
    fds_auto_state& a = fds_auto;
    if (a.step != STEP_IDLE) hle_event(HLE_CANCEL, a.target, a.step);
    a.step = STEP_IDLE;
    a.armed = 0;
    a.poll_frames = a.quiet_frames = 0;
    // no_fallback stops the fallback from re-arming until the next disk-ID request clears it.
    a.no_fallback = 1;
}

bool fds_auto_disk_busy() { return fds_auto.busy != 0; }

void fds_auto_status(fds_auto_report* out) {
    const fds_auto_state& a = fds_auto;
    *out = fds_auto_report{};
    out->auto_swap = a.auto_swap;
    out->fast_load = a.fast_load;
    out->anchor_known = a.id_check != 0;
    out->busy = a.busy;
    // The pending side is reported while any swap step is active, including the hold.
    out->pending_side = a.step != STEP_IDLE ? int32_t(a.target) : -1;
    out->swaps = a.swaps;
    out->reinserts = a.reinserts;
    // A span still open counts as one.
    out->spans = a.spans + (a.span_open ? 1 : 0);
    out->id_requests = a.id_requests;
}

fds_auto_state* fds_auto_state_get(size_t* size) {
    if (size) *size = sizeof fds_auto;
    return &fds_auto;
}

uint64_t fds_auto_hash(uint64_t h) {
    const fds_auto_state& a = fds_auto;
    // The hash covers only the swap state, and only while auto-swap is on; span and counter fields
    // never enter it.
    if (!a.auto_swap) return h;
    const uint8_t values[] = {a.step,
                              a.hold,
                              a.target,
                              a.armed,
                              a.fallbacks,
                              a.no_fallback,
                              a.ejected_side,
                              uint8_t(a.poll_frames),
                              uint8_t(a.poll_frames >> 8),
                              uint8_t(a.quiet_frames),
                              uint8_t(a.quiet_frames >> 8),
                              uint8_t(a.activity_hold),
                              a.spin_up,
                              165};
    // Each byte is folded in as h * 131 + v, in the fixed order of the array.
    for (uint8_t v : values) h = h * 131 + v;
    return h;
}
