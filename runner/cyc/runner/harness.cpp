// AccuracyCoin drivers.
#include "runner/cyc/runner/harness.h"

namespace {

// Menu state bytes in CPU RAM.
constexpr uint16_t RAM_MENU_READY = 0xEC;   // >= 10 once the menu accepts input
constexpr uint16_t RAM_RUN_ALL = 0x35;      // 1 while the run-all mode runs
constexpr uint16_t RAM_PAGE = 0x14;         // page shown, from 0
constexpr uint16_t RAM_CURSOR_ROW = 0x16;   // cursor row, $FF: none
constexpr uint8_t MENU_READY_LEVEL = 10;
// Start presses (each followed by two seconds of waiting) before the driver
// gives up on a cartridge whose menu never starts the run.
constexpr int32_t ACCCOIN_START_TRIES = 10;

// The page table holds one little-endian 16-bit pointer per page, and each pointer leads to that
// page's title followed by its rows.
constexpr uint16_t PAGE_TABLE = 0x8100;
constexpr uint8_t TERMINATOR = 0xFF;
constexpr int NAME_LIMIT = 95;
// A result byte of $FF marks a skipped test. Otherwise bit 0 means pass, bit 1 means fail, and
// bits 2 and up carry a code.
constexpr uint8_t RESULT_SKIPPED = 0xFF;
constexpr uint8_t RESULT_RUNNING = 3;  // the spam driver's "in progress" value

constexpr uint8_t PAD_A = 0x80, PAD_START = 0x10, PAD_UP = 0x08, PAD_DOWN = 0x04, PAD_RIGHT = 0x01;

// The cartridge's PRG ROM as the CPU sees it at $8000+, and a cursor that
// walks it; every scan is bounded by the ROM's size so a missing terminator
// cannot run away.
struct prg_view {
    const uint8_t* prg;
    size_t size;
    // Masking with size - 1 mirrors the ROM across $8000 and up, which requires a power-of-two
    // size. Example: with a size of $4000, address $C005 maps to offset $0005.
    uint8_t at(uint32_t address) const { return prg[(address - 0x8000u) & (size - 1)]; }
    uint16_t word(uint32_t address) const { return uint16_t(at(address) | at(address + 1) << 8); }
};

// Copies up to NAME_LIMIT printable bytes of a $FF-terminated text at address
// into out; returns the address after the terminator.
uint32_t read_text(const prg_view& v, uint32_t address, char* out) {
    // out must hold NAME_LIMIT + 1 bytes. Longer names are cut off and non-printable bytes show as
    // '?'. If no terminator turns up within size bytes, the text ends where the scan stopped.
    int n = 0;
    for (size_t scanned = 0; scanned < v.size; ++scanned, ++address) {
        const uint8_t b = v.at(address);
        if (b == TERMINATOR) {
            out[n] = 0;
            return address + 1;
        }
        if (n < NAME_LIMIT) out[n++] = b >= 0x20 && b <= 0x7E ? char(b) : '?';
    }
    out[n] = 0;
    return address;
}

int page_count(const prg_view& v) {
    if (v.size == 0) return 0;
    // The table ends where the first page's data begins, so the first pointer gives the page
    // count. Example: $8110 stored at $8100 gives (0x8110 - 0x8100) / 2 = 8 pages. A pointer at or
    // below the table gives 0.
    const uint16_t first = v.word(PAGE_TABLE);
    return first > PAGE_TABLE ? (first - PAGE_TABLE) / 2 : 0;
}

// Walks the rows of a page after reading its title: calls visit(name,
// result address) for each row until visit returns false.
template <class Visit>
void for_each_row(const prg_view& v, int page, char* title, Visit visit) {
    uint32_t address = v.word(PAGE_TABLE + 2 * uint32_t(page));
    address = read_text(v, address, title);
    // The first visit passes a null name to say the title has been read, and returning false skips
    // all the rows.
    if (!visit(nullptr, 0)) return;
    for (size_t rows = 0; rows < v.size && v.at(address) != TERMINATOR; ++rows) {
        char name[NAME_LIMIT + 1];
        address = read_text(v, address, name);
        const uint16_t result = v.word(address);
        // Each row is its name text, then a 16-bit result address, then two more bytes that are
        // skipped.
        address += 4;
        if (!visit(name, result)) return;
    }
}

// This is a xorshift step. A zero state stays zero forever, which is why spam_setup turns a zero
// seed into 1.
uint32_t next_random(uint32_t* x) {
    *x ^= *x << 13;
    *x ^= *x >> 17;
    *x ^= *x << 5;
    return *x;
}

void set_step(acccoin_driver* d, int32_t step) {
    d->step = step;
    d->step_frames = 0;
}

char code_char(unsigned code) { return char(code < 10 ? '0' + code : 'A' + code - 10); }

}  // namespace

void acccoin_driver_reset(acccoin_driver* d) { *d = {}; }

uint8_t acccoin_driver_step(acccoin_driver* d, const uint8_t* ram) {
    d->step_frames += 1;
    // Step 0 waits for the menu, step 1 holds Start, step 2 waits for the run to begin, step 3
    // waits for it to end and step 4 pauses. Step 5 is the finished state and sends nothing.
    switch (d->step) {
    case 0:
        if (ram[RAM_MENU_READY] >= MENU_READY_LEVEL && d->step_frames > 30) {
            set_step(d, 1);
        } else if (d->step_frames > 3600) {
            d->finished = d->timed_out = 1;
            set_step(d, 5);
        }
        return 0;
    case 1:
        // step_frames is counted before this check, so Start is held for four frames, the fourth
        // one included.
        if (d->step_frames >= 4) set_step(d, 2);
        return PAD_START;
    case 2:
        if (ram[RAM_RUN_ALL] == 1) {
            set_step(d, 3);
        } else if (d->step_frames > 120 && ++d->start_presses >= ACCCOIN_START_TRIES) {
            d->finished = d->timed_out = d->never_started = 1;   // Start never began a run: stop
            set_step(d, 5);
        } else if (d->step_frames > 120) {
            set_step(d, 1);
        }
        return 0;
    case 3:
        // The run counts as done only after 60 frames in a row with the run flag clear and the
        // menu ready, and any other frame resets that count.
        if (ram[RAM_RUN_ALL] == 0 && ram[RAM_MENU_READY] >= MENU_READY_LEVEL) {
            if (++d->idle_frames >= 60) set_step(d, 4);
        } else {
            d->idle_frames = 0;
        }
        // The 72000-frame cap marks a timeout but still passes through step 4, so the driver
        // finishes normally afterwards.
        if (d->step == 3 && d->step_frames > 72000) {
            d->timed_out = 1;
            set_step(d, 4);
        }
        return 0;
    case 4:
        if (d->step_frames > 120) {
            d->finished = 1;
            set_step(d, 5);
        }
        return 0;
    default:
        return 0;
    }
}

acccoin_result acccoin_report(const uint8_t* prg, size_t prg_size, const uint8_t* ram, FILE* file, bool verbose) {
    acccoin_result r{};
    const prg_view v{prg, prg_size};
    const int pages = page_count(v);
    for (int page = 0; page < pages; ++page) {
        char title[NAME_LIMIT + 1];
        for_each_row(v, page, title, [&](const char* name, uint16_t address) {
            if (!name) {
                if (verbose) std::fprintf(file, "Page %d: %s\n", page + 1, title);
                return true;
            }
            // Rows whose result address lies in $0300-$03FF are left out of every count and out of
            // the listing.
            if ((address >> 8) == 3) return true;
            r.total += 1;
            // The address is masked to 2 KiB because cpu_ram holds 2048 bytes. Example: the value
            // 0x29 has bit 0 set, so it is a PASS with code 0x29 >> 2 = 10, printed as 'A'.
            const uint8_t value = ram[address & 0x7FF];
            const char* status = "----";
            char detail[16] = "";
            if (value == RESULT_SKIPPED) {
                r.skipped += 1;
                status = "SKIP";
            } else if (value & 1) {
                r.passed += 1;
                status = "PASS";
                if (value >> 2) std::snprintf(detail, sizeof detail, " (code %c)", code_char(value >> 2));
            } else if (value & 2) {
                r.failed += 1;
                status = "FAIL";
                std::snprintf(detail, sizeof detail, " (error %c)", code_char(value >> 2));
            } else {
                r.not_run += 1;
            }
            // Passes and skips print only when verbose is set, while failures and tests not run
            // always print.
            const bool quiet = value == RESULT_SKIPPED || (value & 1);
            if (verbose || !quiet)
                std::fprintf(file, "  [%s] %-28s $%03X=%02X%s\n", status, name, address, value, detail);
            return true;
        });
    }
    std::fprintf(file, "AccuracyCoin: %d/%d passed, %d failed, %d skipped, %d not run\n", r.passed, r.total, r.failed,
                 r.skipped, r.not_run);
    return r;
}

uint16_t spam_find_row(const uint8_t* prg, size_t prg_size, int page, int row) {
    const prg_view v{prg, prg_size};
    if (page < 0 || page >= page_count(v)) return 0;
    uint16_t found = 0;
    int index = 0;
    char title[NAME_LIMIT + 1];
    for_each_row(v, page, title, [&](const char* name, uint16_t address) {
        if (name && index++ == row) {
            found = address;
            return false;
        }
        return true;
    });
    return found;
}

void spam_setup(spam_state* s, const uint8_t* prg, size_t prg_size, int page, int row, uint32_t seed, bool dpad) {
    *s = {};
    s->page = page;
    s->row = row;
    s->random = seed ? seed : 1;
    s->dpad = dpad ? 1 : 0;
    s->address_a = spam_find_row(prg, prg_size, page, row);
    // The driver watches the chosen row and the row after it, and either address is 0 when that
    // row does not exist.
    s->address_b = spam_find_row(prg, prg_size, page, row + 1);
}

uint8_t spam_step(spam_state* s, const uint8_t* ram, FILE* file) {
    s->total_frames += 1;
    s->step_frames += 1;
    auto go = [s](int32_t step) {
        s->step = step;
        s->step_frames = 0;
    };
    switch (s->step) {
    // Steps 0-3 reach the target with random presses: Right until the page matches, Down until a
    // cursor appears, then Down until the cursor reaches the row. Only after that does the
    // watching loop below run.
    case 0:
        if (ram[RAM_MENU_READY] >= MENU_READY_LEVEL && s->step_frames > 30) go(1);
        return 0;
    case 1:
        if (ram[RAM_PAGE] == uint8_t(s->page)) {
            go(2);
            return 0;
        }
        return next_random(&s->random) & 1 ? PAD_RIGHT : 0;
    case 2:
        if (ram[RAM_CURSOR_ROW] != 0xFF) {
            go(3);
            return 0;
        }
        return next_random(&s->random) & 1 ? PAD_DOWN : 0;
    case 3:
        if (ram[RAM_CURSOR_ROW] >= uint8_t(s->row)) {
            go(4);
            if (file)
                std::fprintf(file, "spam: page %d row %d, results $%03X and $%03X\n", s->page + 1, s->row, s->address_a,
                             s->address_b);
            return 0;
        }
        return next_random(&s->random) & 1 ? PAD_DOWN : 0;
    default:
        break;
    }
    const uint16_t addresses[2] = {s->address_a, s->address_b};
    int32_t* lasts[2] = {&s->last_a, &s->last_b};
    for (int k = 0; k < 2; ++k) {
        const uint8_t value = ram[addresses[k] & 0x7FF];
        const int32_t previous = *lasts[k];
        *lasts[k] = value;
        // A result counts on the frame its byte leaves the running value 3 for a non-zero value.
        // Because last_a and last_b start at 0, a test already running when watching begins is
        // counted once it ends.
        if (previous == RESULT_RUNNING && value != RESULT_RUNNING && value != 0) {
            s->results += 1;
            if (value & 1)
                s->passed += 1;
            else if (file)
                std::fprintf(file, "frame %ld: row %d FAIL error %u ($%03X=%02X) after %d results\n",
                             long(s->total_frames), s->row + k, unsigned(value >> 2), addresses[k], value, s->results);
        }
    }
    uint8_t pad = next_random(&s->random) & 1 ? PAD_A : 0;
    // With dpad set, a random step presses Down on the target row and Up anywhere else, so from
    // row + 1 the cursor goes back up.
    if (s->dpad && (next_random(&s->random) & 1)) pad |= ram[RAM_CURSOR_ROW] == uint8_t(s->row) ? PAD_DOWN : PAD_UP;
    return pad;
}
