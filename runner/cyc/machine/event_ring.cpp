// Event ring: a fixed-size flight recorder of timed machine and runner events.
#include "runner/cyc/machine/event_ring.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runner/cyc/machine/machine_state.h"

// Defined here so that event_ring_reset can zero it together with the count and the totals;
// try_fold compares it so that repeats fold only within one frame.
uint32_t frame_counter;

namespace {

event_rec* g_records;  // allocated zero-filled on the first recorded event
// Records written since the last reset, never wrapped. Record i sits in slot i %
// EVENT_RING_CAPACITY, so after 1,048,577 records slot 0 holds record 1,048,576 and the oldest one
// held is index 1.
uint64_t g_count;
// Per-kind tallies of every offered event, folded repeats included. They keep counting even when
// the ring could not be allocated, and the dump skips index EV_NONE.
uint64_t g_totals[EV_KIND_COUNT];
// While set, record returns false before touching the totals, so neither the ring nor the totals
// see the event and event_record_ex leaves the newest record alone.
bool g_suppressed;
// Empty means no dump at exit; event_ring_init_env fills it from the environment.
std::string g_exit_dump_path;

// Indexed by event_kind, so the order must match the enum in event_ring.h entry for entry.
const char* const k_kind_names[EV_KIND_COUNT] = {
    "none",       "fds.read",    "fds.write",   "fds.irq",      "fds.ack",     "fds.byte",   "fds.motor",
    "fds.rewind", "fds.ready",   "fds.end",     "fds.side",     "fds.crc",     "fds.wrun",   "fds.wblock",
    "fds.save",   "fds.load",    "view.valid",  "view.reject",  "view.invalid", "view.exit", "ram.interp",
    "view.frame", "fds.env",     "fds.audio",   "fds.idreq",    "fds.idbytes", "fds.span",   "fds.hle",
    "mod.hook",   "mod.call",    "mod.fail",    "state",        "video",
};

// Kinds whose c field is a third value rather than a repeat count.
bool carries_third_value(uint16_t kind) {
    // Relies on the enum order: the first range is WRUN, WBLOCK, SAVE and LOAD, and the second
    // runs from IDREQ to VIDEO, SPAN and HLE included. The dump prints no xN suffix for these
    // kinds.
    return (kind >= EV_FDS_WRUN && kind <= EV_FDS_LOAD) || (kind >= EV_FDS_IDREQ && kind <= EV_VIDEO);
}

// The slot last written is (g_count - 1) % capacity. The result is null when the ring was never
// allocated or when nothing has been written since a reset, even though old records still sit in
// memory.
event_rec* newest() { return g_records && g_count ? &g_records[(g_count - 1) % EVENT_RING_CAPACITY] : nullptr; }

// Chatty kinds fold into the newest record of the same frame.
bool try_fold(uint16_t kind, uint16_t a, uint32_t b) {
    // Only these three kinds fold; every other kind always takes a new slot.
    if (kind != EV_FDS_READ && kind != EV_RAM_INTERP && kind != EV_FDS_ENV) return false;
    event_rec* r = newest();
    // A fold needs the newest record to be of the same kind and from the same frame, with its
    // count not yet at UINT32_MAX, so the count never wraps. Any other event recorded in between
    // ends the run.
    if (!r || r->kind != kind || r->frame != frame_counter || r->c == UINT32_MAX) return false;
    // EV_RAM_INTERP folds whatever its a is and EV_FDS_ENV whatever its b is; EV_FDS_READ needs
    // both to match. Two EV_FDS_READ events with a=0x4031 and b=5 in frame 10 give one record with
    // c=1, which the dump shows as x2.
    if (kind != EV_RAM_INTERP && r->a != a) return false;
    if (kind != EV_FDS_ENV && r->b != b) return false;
    r->c += 1;
    // b takes the latest value, so for EV_FDS_ENV the record ends with the run's last gain; cycle
    // stays that of the first event.
    r->b = b;
    return true;
}

// The ring's pages are written once here: calloc's fresh pages would only
// become resident as records reach them, and the process would grow by the
// ring's 24 MB over hours of play (about 90 kB a minute at a record a frame).
// Resident from the start, the program's memory stays flat while it runs.
bool allocate_ring() {
    constexpr size_t bytes = EVENT_RING_CAPACITY * sizeof(event_rec);
    g_records = static_cast<event_rec*>(std::calloc(EVENT_RING_CAPACITY, sizeof(event_rec)));
    // On failure g_records stays null, and record tries the allocation again on every later event.
    if (!g_records) return false;
    volatile unsigned char* p = reinterpret_cast<volatile unsigned char*>(g_records);
    // One byte in each 4096 is written. volatile keeps these stores from being dropped as writes
    // of zeros that calloc already supplied.
    for (size_t at = 0; at < bytes; at += 4096) p[at] = 0;
    return true;
}

// Returns false when the event was not offered to the ring at all.
bool record(uint16_t kind, uint16_t a, uint32_t b) {
    // Unknown kinds and suppressed events are the only cases that return false, and neither
    // changes the totals.
    if (kind >= EV_KIND_COUNT || g_suppressed) return false;
    g_totals[kind] += 1;
    // When the allocation fails, the event is still counted and reported as offered, but nothing
    // is stored.
    if (!g_records && !allocate_ring()) return true;
    if (try_fold(kind, a, b)) return true;
    // Once g_count passes the capacity, this overwrites the oldest record. c starts at 0, meaning
    // a single event or a third value of 0.
    event_rec& r = g_records[g_count % EVENT_RING_CAPACITY];
    r.cycle = hw.cycles;
    r.frame = frame_counter;
    r.kind = kind;
    r.a = a;
    r.b = b;
    r.c = 0;
    g_count += 1;
    return true;
}

const char* pick(bool cond, const char* yes, const char* no) { return cond ? yes : no; }

// Formats EV_FDS_HLE by its code in a. Codes 1 and 5 have layouts of their own, codes 2 to 4 and 6
// to 9 print b and then c through k_pairs, and 0 or anything from 10 up falls back to the generic
// line.
void write_hle_detail(FILE* f, const event_rec& r) {
    static const char* const k_pairs[] = {
        nullptr, nullptr, "keep side=%u matches=%X", "swap side=%u matches=%X", "ambiguous matches=%X drive=%u",
        nullptr, "wait put_back=%u poll_frames=%u", "eject side=%u hold=%u", "insert side=%u round=%u",
        "cancel side=%u step=%u",
    };
    if (r.a == 1) {
        // Bits 0 and 1 of b are two flags, and c is printed as four hex digits.
        std::fprintf(f, "config auto_swap=%u fast_load=%u id_check=%04X", r.b & 1u, (r.b >> 1) & 1u, r.c);
    } else if (r.a == 5) {
        std::fprintf(f, "nomatch drive=%u", r.c);
    } else if (r.a < sizeof k_pairs / sizeof k_pairs[0] && k_pairs[r.a]) {
        std::fprintf(f, k_pairs[r.a], r.b, r.c);
    } else {
        std::fprintf(f, "code=%u value=%u length=%u", r.a, r.b, r.c);
    }
}

// Each kind unpacks a, b and c its own way. Unknown kinds, EV_NONE among them, print a and b raw.
// For folding kinds only a and b are shown here, since c is their repeat count.
void write_detail(FILE* f, const event_rec& r) {
    const unsigned a = r.a, b = r.b, c = r.c;
    switch (r.kind) {
    case EV_FDS_READ:
    case EV_FDS_WRITE: std::fprintf(f, "%04X %02X", a, b & 0xFFu); break;
    case EV_FDS_IRQ: std::fprintf(f, "%s%s", pick(b & 1, "timer", ""), pick(b & 2, "disk", "")); break;
    case EV_FDS_ACK: std::fprintf(f, "%04X cleared=%s%s", a, pick(b & 1, "timer ", ""), pick(b & 2, "disk", "")); break;
    case EV_FDS_BYTE:
        // b packs a 24-bit position in its low bits and the byte in its top 8; bits 0 to 5 of a
        // are flags, with bit 0 choosing "wrote" or "read".
        std::fprintf(f, "pos=%u %s=%02X%s%s%s%s%s", b & 0xFFFFFFu, pick(a & 1, "wrote", "read"), b >> 24,
                     pick(a & 2, " gap-end", ""), pick(a & 4, " transfer", ""), pick(a & 8, " irq", ""),
                     pick(a & 16, " crc", ""), pick(a & 32, " stored", ""));
        break;
    case EV_FDS_MOTOR: std::fprintf(f, "%s%s", pick(b, "on", "off"), pick(a, " (end of side)", "")); break;
    case EV_FDS_REWIND: std::fprintf(f, "delay=%u", b); break;
    case EV_FDS_READY: std::fprintf(f, "pos=%u", b); break;
    case EV_FDS_END: std::fprintf(f, "length=%u", b); break;
    case EV_FDS_SIDE:
        if (b == 255) std::fprintf(f, "ejected");
        else std::fprintf(f, "side %u inserted", b);
        std::fprintf(f, "%s", a == 1 ? " (power-on)" : a == 2 ? " (hle)" : "");
        break;
    case EV_FDS_CRC: std::fprintf(f, "%s acc=%04X", pick(a == 0, "good", "bad"), b & 0xFFFFu); break;
    // b holds the side in its top byte and a 24-bit start position in the rest.
    case EV_FDS_WRUN: std::fprintf(f, "side=%u from=%u stored=%u changed=%u", b >> 24, b & 0xFFFFFFu, c, a); break;
    case EV_FDS_WBLOCK: std::fprintf(f, "side=%u code=%u mark=%u length=%u", a >> 8, a & 0xFFu, b, c); break;
    case EV_FDS_SAVE: {
        static const char* const k_reasons[] = {"?", "idle", "eject", "exit", "timeout"};
        // Bit 0 of a is success, and the bits above it are the reason; reasons outside 1 to 4
        // print "?".
        const unsigned reason = a >> 1;
        std::fprintf(f, "%s (%s) sides=%u bytes=%u", pick(a & 1, "saved", "FAILED"),
                     reason >= 1 && reason <= 4 ? k_reasons[reason] : "?", b, c);
        break;
    }
    case EV_FDS_LOAD: std::fprintf(f, "%s sides=%u bytes=%u", pick(a == 0, "save-file", "mesen-ips"), b, c); break;
    case EV_VIEW_VALID:
    case EV_VIEW_REJECT:
    case EV_VIEW_EXIT: std::fprintf(f, "pc=%04X view=%u", a, b); break;
    case EV_VIEW_INVALID: std::fprintf(f, "store=%04X view=%u", a, b); break;
    case EV_RAM_INTERP: std::fprintf(f, "pc=%04X chunk=%04X", a, b); break;
    case EV_VIEW_FRAME: std::fprintf(f, "entries=%u validated=%u", b, a); break;
    case EV_FDS_ENV: std::fprintf(f, "%s gain=%u", pick(a == 0, "volume", "mod"), b); break;
    case EV_FDS_AUDIO: std::fprintf(f, "wave_steps=%u mod_steps=%u", b, a); break;
    case EV_FDS_IDREQ:
        std::fprintf(f, "id@%04X matches=%X drive=", a, b);
        if (c == 255) std::fprintf(f, "empty");
        else std::fprintf(f, "%u", c);
        break;
    case EV_FDS_IDBYTES: {
        // Ten ID bytes are spread low byte first over b (bytes 0 to 3), c (4 to 7) and a (8 and
        // 9).
        const unsigned bytes[10] = {b & 0xFF, (b >> 8) & 0xFF, (b >> 16) & 0xFF, b >> 24,
                                    c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24,
                                    a & 0xFF, a >> 8};
        std::fprintf(f, "id=");
        for (int i = 0; i < 10; i++) std::fprintf(f, i ? " %02X" : "%02X", bytes[i]);
        break;
    }
    case EV_FDS_SPAN:
        // The top bit of a flags fast loading, and its low 15 bits hold load_frames.
        std::fprintf(f, "first=%u frames=%u load_frames=%u%s", b, c, a & 0x7FFFu, pick(a & 0x8000u, " fast", ""));
        break;
    case EV_FDS_HLE: write_hle_detail(f, r); break;
    // b packs the site in its low half and the handled count in its high half.
    case EV_MOD_HOOK: std::fprintf(f, "site=%u pc=%04X fired=%u handled=%u", b & 0xFFFFu, a, c, b >> 16); break;
    case EV_MOD_CALL: std::fprintf(f, "routine=%04X calls=%u instructions=%u", a, b, c); break;
    case EV_MOD_FAIL: {
        static const char* const k_outcomes[] = {"?", "budget", "stack", "jam"};
        std::fprintf(f, "routine=%04X %s instructions=%u", a, b >= 1 && b <= 3 ? k_outcomes[b] : "?", c);
        break;
    }
    case EV_STATE: {
        static const char* const k_ops[] = {"save", "load", "refused"};
        std::fprintf(f, "%s frame=%u bytes=%u", a <= 2 ? k_ops[a] : "?", b, c);
        break;
    }
    case EV_VIDEO: std::fprintf(f, "width=%u mode=%u drawable=%u", a, b, c); break;
    default: std::fprintf(f, "addr=%04X value=%08X", a, b); break;
    }
}

}  // namespace

// The result of record is dropped, since the plain form has no c to set.
void event_record(uint16_t kind, uint16_t a, uint32_t b) { record(kind, a, b); }

void event_record_ex(uint16_t kind, uint16_t a, uint32_t b, uint32_t c) {
    // c is set only for an event that was offered.
    if (!record(kind, a, b)) return;
    event_rec* r = newest();
    // If the ring never allocated, r is null and nothing more happens. Otherwise c goes to the
    // newest record: the event's own new record, or for a folded kind the run's record, whose
    // repeat count c then replaces.
    if (r && r->kind == kind) r->c = c;
}

// The ring's memory and g_suppressed are left as they are. With g_count at 0 the old records are
// unreachable, and they are overwritten from slot 0 onward.
void event_ring_reset() {
    g_count = 0;
    std::memset(g_totals, 0, sizeof g_totals);
    frame_counter = 0;
}

uint64_t event_ring_count() { return g_count; }

uint64_t event_ring_total(uint16_t kind) { return kind < EV_KIND_COUNT ? g_totals[kind] : 0; }

// Copies the newest record out. The result is false before the first record after a reset, or when
// the ring never allocated.
bool event_ring_newest(event_rec* out) {
    const event_rec* r = newest();
    if (!r) return false;
    *out = *r;
    return true;
}

void event_ring_set_suppressed(bool on) { g_suppressed = on; }

const char* event_kind_name(uint16_t kind) { return kind < EV_KIND_COUNT ? k_kind_names[kind] : "?"; }

// Writes a header with the counts and every non-zero total, then each held record from oldest to
// newest whose frame lies in first_frame..last_frame inclusive. The header is written even when
// the ring was never allocated.
void event_ring_dump(FILE* f, uint32_t first_frame, uint32_t last_frame) {
    const uint64_t n = g_count;
    // With 1,500,000 events recorded, oldest is 451,424 and 1,048,576 records are held.
    const uint64_t oldest = n > EVENT_RING_CAPACITY ? n - EVENT_RING_CAPACITY : 0;
    std::fprintf(f, "# cyc event ring: %" PRIu64 " events recorded, %" PRIu64 " held (oldest index %" PRIu64
                    "), capacity %u\n",
                 n, n - oldest, oldest, static_cast<unsigned>(EVENT_RING_CAPACITY));
    std::fprintf(f, "# totals since power-on (repeats included):");
    for (uint16_t k = 1; k < EV_KIND_COUNT; k++)
        if (g_totals[k]) std::fprintf(f, " %s=%" PRIu64, k_kind_names[k], g_totals[k]);
    std::fprintf(f, "\n# index frame cycle kind detail [xN folded repeats]\n");
    if (!g_records) return;
    for (uint64_t i = oldest; i < g_count; i++) {
        const event_rec& r = g_records[i % EVENT_RING_CAPACITY];
        if (r.frame < first_frame || r.frame > last_frame) continue;
        std::fprintf(f, "%" PRIu64 " %u %" PRIu64 " %s ", i, r.frame, r.cycle, event_kind_name(r.kind));
        write_detail(f, r);
        // c of 0 means a single event; c=2 on a folding kind prints x3.
        if (r.c && !carries_third_value(r.kind)) std::fprintf(f, " x%u", r.c + 1);
        std::fputc('\n', f);
    }
}

// Does nothing without a configured path or when the file cannot be opened; the full frame range
// writes every held record.
void event_ring_dump_at_exit() {
    if (g_exit_dump_path.empty()) return;
    FILE* f = std::fopen(g_exit_dump_path.c_str(), "w");
    if (!f) return;
    event_ring_dump(f, 0, UINT32_MAX);
    std::fclose(f);
}

// An unset or empty variable leaves any earlier path in place. Repeated calls replace the path,
// but the atexit handler is registered only once, on the first non-empty path.
void event_ring_init_env() {
    const char* path = std::getenv("TARVOLINE_CYC_RING_DUMP");
    if (!path || !*path) return;
    const bool first = g_exit_dump_path.empty();
    g_exit_dump_path = path;
    if (first) std::atexit(event_ring_dump_at_exit);
}
