// Hook sites and the hook registry.
#include "runner/cyc/native/hooks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "generated/native_tables.h"
#include "runner/cyc/machine/cpu.h"
#include "runner/cyc/machine/event_ring.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/rom_image.h"

namespace {

// Upper bound on a site's length: hook_site_check copies the site's code bytes into a buffer of
// this size, so it refuses any longer site.
constexpr uint8_t HOOK_SITE_MAX_LENGTH = 16;

// Constant-initialised: registrations from static initialisers need no constructor to have run.
struct hook_registry_rec {
    hook_entry entries[HOOK_ENTRY_MAX];
    int32_t count;
    // Counts the entries whose enabled flag is 1, kept in step by hook_enable; arm() requires it
    // to be above zero.
    int32_t enabled;
    // Called after each change to an entry's enabled flag; hooks_setup installs hooks_rearm here.
    hook_notifier_fn notifier;
};
hook_registry_rec registry;

struct hook_sites_rec {
    // Indexed like hook_site_table. It is null before the first setup or when calloc fails, and
    // hooks_fire, hooks_stats_flush and hooks_stats then return at once.
    hook_slot* slots;       // one per declared site, from hooks_setup
    // One bit per CPU address, set at every declared site pc so hooks_site_due tests any pc in
    // constant time; it is filled even when the slots could not be allocated.
    uint8_t bitmap[65536 / 8];
    hooks_totals totals;
    uint8_t setup_ok;
    uint8_t suspended;
};
hook_sites_rec sites;

// Hooks are armed only when setup matched every callback, hooks are not suspended, the table has
// sites and at least one entry is enabled. Disarming resets hook_site_handled to -1, so no address
// counts as just handled.
void arm() {
    hooks_armed = sites.setup_ok && !sites.suspended && hook_site_table_count && registry.enabled > 0;
    if (!hooks_armed) hook_site_handled = -1;
}

// For example, pc $C123 reads byte $C123 >> 3 = $1824 and tests bit 3.
bool site_bit(uint16_t pc) { return (sites.bitmap[pc >> 3] >> (pc & 7)) & 1; }

// The routine's RTS without bus cycles: pull the return address from the stack page.
void perform_return() {
    // The uint8_t casts keep both pulls inside page $01. With S = $FE the bytes come from $01FF
    // and $0100, and S becomes $00.
    const uint8_t lo = hw.ram[0x100 + uint8_t(cpu.s + 1)];
    const uint8_t hi = hw.ram[0x100 + uint8_t(cpu.s + 2)];
    cpu.s = uint8_t(cpu.s + 2);
    // JSR pushes the return address minus one, so one is added back, as RTS does.
    cpu.pc = uint16_t((lo | hi << 8) + 1);
    if (return_hook) return_hook();
}

// A named site accepts only an entry with the same name; an unnamed site matches on pc alone.
bool entry_matches(const hook_entry& e, const hook_site& s) {
    if (s.name) return e.name && std::strcmp(e.name, s.name) == 0;
    return e.pc == s.pc;
}

}  // namespace

int hook_register(const char* name, uint16_t pc, hook_callback_fn callback) {
    // Names must be non-empty and unique. Registering an existing name again succeeds only if pc
    // and callback are the same as before, and adds nothing.
    if (!name || !name[0] || !callback) return 0;
    for (int i = 0; i < registry.count; ++i) {
        const hook_entry& e = registry.entries[i];
        if (std::strcmp(e.name, name) == 0) return e.pc == pc && e.callback == callback ? 1 : 0;
    }
    if (registry.count == HOOK_ENTRY_MAX) return 0;
    // The entry starts disabled. It is not attached to any site until the next hooks_setup.
    registry.entries[registry.count++] = {name, pc, 0, callback};
    return 1;
}

int hook_enable(const char* name, int on) {
    if (!name) return 0;
    for (int i = 0; i < registry.count; ++i) {
        hook_entry& e = registry.entries[i];
        if (std::strcmp(e.name, name) != 0) continue;
        const uint32_t want = on ? 1 : 0;
        // Returning early when nothing changes keeps registry.enabled counting each entry once and
        // keeps the notifier from firing.
        if (e.enabled == want) return 1;
        e.enabled = want;
        registry.enabled += want ? 1 : -1;
        if (registry.notifier) registry.notifier();
        return 1;
    }
    return 0;
}

int hook_unregister(const char* name) {
    if (!name) return 0;
    for (int i = 0; i < registry.count; ++i) {
        if (std::strcmp(registry.entries[i].name, name) != 0) continue;
        // The entry is disabled before the shift so that registry.enabled and the notifier take
        // the removal into account.
        hook_enable(name, 0);
        for (int j = i + 1; j < registry.count; ++j) registry.entries[j - 1] = registry.entries[j];
        registry.count -= 1;
        return 1;
    }
    return 0;
}

int hook_get(int index, const char** name, uint16_t* pc, uint32_t* enabled, hook_callback_fn* callback) {
    if (index < 0 || index >= registry.count) return 0;
    const hook_entry& e = registry.entries[index];
    if (name) *name = e.name;
    if (pc) *pc = e.pc;
    if (enabled) *enabled = e.enabled;
    if (callback) *callback = e.callback;
    return 1;
}

int hook_count() { return registry.count; }
int hook_enabled_count() { return registry.enabled; }
void hook_set_notifier(hook_notifier_fn notifier) { registry.notifier = notifier; }

bool hooks_setup() {
    // Each call rebuilds the slots and the bitmap from scratch, which zeroes every per-site
    // counter and the totals.
    std::free(sites.slots);
    sites.slots = hook_site_table_count
                      ? static_cast<hook_slot*>(std::calloc(hook_site_table_count, sizeof(hook_slot)))
                      : nullptr;
    std::memset(sites.bitmap, 0, sizeof sites.bitmap);
    sites.totals = {};
    for (uint32_t s = 0; s < hook_site_table_count; ++s) {
        const uint16_t pc = hook_site_table[s].pc;
        sites.bitmap[pc >> 3] |= uint8_t(1u << (pc & 7));
    }
    // With no slots nothing can attach, so each registered entry is reported below and setup
    // fails.
    const uint32_t site_count = sites.slots ? hook_site_table_count : 0;  // none when the slots could not be had
    bool ok = site_count == hook_site_table_count;
    for (int i = 0; i < registry.count; ++i) {
        const hook_entry& e = registry.entries[i];
        const char* shown = e.name ? e.name : "?";
        bool attached = false;
        for (uint32_t s = 0; s < site_count; ++s) {
            const hook_site& site = hook_site_table[s];
            if (!entry_matches(e, site)) continue;
            hook_slot& slot = sites.slots[s];
            // A name match at a different address is refused rather than attached.
            if (site.pc != e.pc) {
                std::fprintf(stderr, "[cyc hooks] plugin %s registered at $%04X, but game.toml declares that site at $%04X\n",
                             shown, e.pc, site.pc);
                ok = false;
            } else if (slot.count == HOOK_SITE_CALLBACKS) {
                std::fprintf(stderr, "[cyc hooks] more than %d plugins at site %s $%04X\n", HOOK_SITE_CALLBACKS,
                             site.name ? site.name : "", site.pc);
                ok = false;
            } else {
                // The slot stores the registry index, so callbacks at a site run in registration
                // order.
                slot.callbacks[slot.count++] = i;
                attached = true;
            }
        }
        // An entry that was refused at every site it matched is reported here as well.
        if (!attached) {
            std::fprintf(stderr,
                         "[cyc hooks] plugin %s registered at $%04X: this program declares no such [[mod_function_hook]] "
                         "site (game.toml)\n",
                         shown, e.pc);
            ok = false;
        }
    }
    sites.setup_ok = ok;
    // From now on, every enable or disable re-evaluates the arming.
    registry.notifier = hooks_rearm;
    arm();
    return ok;
}

bool hooks_site_due(uint16_t pc) {
    // The site just handled is skipped. No site fires while an NMI, IRQ or reset is pending, so
    // the interrupt is taken before the hook.
    return site_bit(pc) && int32_t(pc) != hook_site_handled && !cpu.nmi_pending && !cpu.irq_pending &&
           !cpu.reset_active;
}

bool hook_site_check(const hook_site* site) {
    if (site->length > HOOK_SITE_MAX_LENGTH) return false;
    // A zero-length site checks no bytes and always matches. Any byte that machine_peek cannot
    // read counts as a mismatch.
    if (site->length == 0) return true;
    uint8_t bytes[HOOK_SITE_MAX_LENGTH];
    for (uint8_t i = 0; i < site->length; ++i)
        if (!machine_peek(uint16_t(site->pc + i), &bytes[i])) return false;
    return crc32_chain(0, bytes, site->length) == site->crc32;
}

void hooks_fire(uint16_t pc) {
    if (!sites.slots) return;
    // Several table rows may share a pc; each row that has callbacks attached is checked and run
    // separately.
    for (uint32_t s = 0; s < hook_site_table_count; ++s) {
        const hook_site& site = hook_site_table[s];
        hook_slot& slot = sites.slots[s];
        if (site.pc != pc || slot.count <= 0) continue;
        if (!hook_site_check(&site)) {
            // When the code bytes differ from the declared CRC, the site's callbacks are skipped
            // and the mismatch is counted.
            slot.mismatches += 1;
            sites.totals.mismatches += 1;
            continue;
        }
        for (int k = 0; k < slot.count; ++k) {
            const hook_entry& e = registry.entries[slot.callbacks[k]];
            if (!e.enabled || !e.callback) continue;
            slot.runs += 1;
            slot.runs_frame += 1;
            sites.totals.runs += 1;
            // The first callback that returns nonzero ends the firing: the routine's RTS is
            // performed and no further callback or site runs.
            if (e.callback(pc)) {
                slot.handled += 1;
                slot.handled_frame += 1;
                sites.totals.handled += 1;
                perform_return();
                return;
            }
            if (cpu.pc != pc) return;  // the callback moved the CPU
        }
    }
}

void hooks_stats_flush() {
    if (!sites.slots) return;
    for (uint32_t s = 0; s < hook_site_table_count; ++s) {
        hook_slot& slot = sites.slots[s];
        // Sites with no runs this frame emit no event. The per-frame counters are cleared after
        // each event.
        if (!slot.runs_frame) continue;
        // The handled count is clamped to 16 bits so it fits above the site index. For site 3 with
        // 2 handled, the value is $00020003.
        const uint32_t handled = slot.handled_frame < 0xFFFF ? slot.handled_frame : 0xFFFF;
        event_record_ex(EV_MOD_HOOK, hook_site_table[s].pc, (s & 0xFFFF) | handled << 16, slot.runs_frame);
        slot.runs_frame = 0;
        slot.handled_frame = 0;
    }
}

void hooks_stats(int index, hooks_totals* out) {
    *out = {};
    if (!sites.slots) return;
    if (index < 0) {
        *out = sites.totals;
    } else if (uint32_t(index) < hook_site_table_count) {
        const hook_slot& slot = sites.slots[index];
        *out = {slot.runs, slot.handled, slot.mismatches};
    }
}

void hooks_suspend(uint8_t flag) {
    sites.suspended = flag;
    arm();
}

void hooks_rearm() { arm(); }
