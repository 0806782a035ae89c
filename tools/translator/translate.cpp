// tarvoline_translate - turns a program image and the seed logs into a
// generated set: ROM routines (from the miss log's instruction starts in every
// PRG chunk of the image) and RAM views (from the capture log's snapshots), emitted as
// C++ in the generated form the dispatcher runs. A build tool for the build
// and the tests; it is not part of the program.
//
// The bus patterns here are written from the 6502's documented cycle tables
// independently of the interpreter, so the differential tests compare two
// separate readings of the same hardware.
//
//   tarvoline_translate --out FILE.cpp [--prg IMAGE] [--miss-log FILE]
//                       [--capture-log FILE] [--disk] [--hook-sites FILE]
//                       [--parts N]
//
// With --parts N the routines go to FILE_1.cpp .. FILE_N.cpp, about equal in
// size, and FILE.cpp keeps the tables: a large set then compiles in parallel.
// IMAGE is an iNES file or a raw PRG (the Disk System BIOS). --disk gives
// $6000-$DFFF RAM slots, as on the Disk System. The hook-site list has one
// site a line, "NAME ADDRESS LENGTH [CRC32]" (hex address and CRC, "-" for a
// site without a name, "#" starts a comment); without a CRC-32 the site's
// bytes are taken from what the set was compiled from.
//
// Index
//   [SECTION] Opcode table
//   [SECTION] Inputs: image and seed logs
//   [SECTION] Routine emitter
//   [SECTION] Instructions
//   [SECTION] ROM pages and RAM views
//   [SECTION] Hook sites
//   [SECTION] Main
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Opcode table
//-----------------------------------------------------------------------------

enum mode_kind { IMP, ACC, IMM, ZP, ZPX, ZPY, ABS, ABX, ABY, IZX, IZY, REL, IND };

// Operation classes: what the instruction does with its operand.
enum op_class { C_READ, C_WRITE, C_RMW, C_IMPLIED, C_SPECIAL };

struct opcode_info {
    const char* name;
    mode_kind mode;
};

// The NMOS 6502 opcode matrix, unofficial opcodes included.
const opcode_info OPCODES[256] = {
    {"BRK", IMP}, {"ORA", IZX}, {"JAM", IMP}, {"SLO", IZX}, {"NOP", ZP},  {"ORA", ZP},  {"ASL", ZP},  {"SLO", ZP},
    {"PHP", IMP}, {"ORA", IMM}, {"ASL", ACC}, {"ANC", IMM}, {"NOP", ABS}, {"ORA", ABS}, {"ASL", ABS}, {"SLO", ABS},
    {"BPL", REL}, {"ORA", IZY}, {"JAM", IMP}, {"SLO", IZY}, {"NOP", ZPX}, {"ORA", ZPX}, {"ASL", ZPX}, {"SLO", ZPX},
    {"CLC", IMP}, {"ORA", ABY}, {"NOP", IMP}, {"SLO", ABY}, {"NOP", ABX}, {"ORA", ABX}, {"ASL", ABX}, {"SLO", ABX},
    {"JSR", ABS}, {"AND", IZX}, {"JAM", IMP}, {"RLA", IZX}, {"BIT", ZP},  {"AND", ZP},  {"ROL", ZP},  {"RLA", ZP},
    {"PLP", IMP}, {"AND", IMM}, {"ROL", ACC}, {"ANC", IMM}, {"BIT", ABS}, {"AND", ABS}, {"ROL", ABS}, {"RLA", ABS},
    {"BMI", REL}, {"AND", IZY}, {"JAM", IMP}, {"RLA", IZY}, {"NOP", ZPX}, {"AND", ZPX}, {"ROL", ZPX}, {"RLA", ZPX},
    {"SEC", IMP}, {"AND", ABY}, {"NOP", IMP}, {"RLA", ABY}, {"NOP", ABX}, {"AND", ABX}, {"ROL", ABX}, {"RLA", ABX},
    {"RTI", IMP}, {"EOR", IZX}, {"JAM", IMP}, {"SRE", IZX}, {"NOP", ZP},  {"EOR", ZP},  {"LSR", ZP},  {"SRE", ZP},
    {"PHA", IMP}, {"EOR", IMM}, {"LSR", ACC}, {"ALR", IMM}, {"JMP", ABS}, {"EOR", ABS}, {"LSR", ABS}, {"SRE", ABS},
    {"BVC", REL}, {"EOR", IZY}, {"JAM", IMP}, {"SRE", IZY}, {"NOP", ZPX}, {"EOR", ZPX}, {"LSR", ZPX}, {"SRE", ZPX},
    {"CLI", IMP}, {"EOR", ABY}, {"NOP", IMP}, {"SRE", ABY}, {"NOP", ABX}, {"EOR", ABX}, {"LSR", ABX}, {"SRE", ABX},
    {"RTS", IMP}, {"ADC", IZX}, {"JAM", IMP}, {"RRA", IZX}, {"NOP", ZP},  {"ADC", ZP},  {"ROR", ZP},  {"RRA", ZP},
    {"PLA", IMP}, {"ADC", IMM}, {"ROR", ACC}, {"ARR", IMM}, {"JMP", IND}, {"ADC", ABS}, {"ROR", ABS}, {"RRA", ABS},
    {"BVS", REL}, {"ADC", IZY}, {"JAM", IMP}, {"RRA", IZY}, {"NOP", ZPX}, {"ADC", ZPX}, {"ROR", ZPX}, {"RRA", ZPX},
    {"SEI", IMP}, {"ADC", ABY}, {"NOP", IMP}, {"RRA", ABY}, {"NOP", ABX}, {"ADC", ABX}, {"ROR", ABX}, {"RRA", ABX},
    {"NOP", IMM}, {"STA", IZX}, {"NOP", IMM}, {"SAX", IZX}, {"STY", ZP},  {"STA", ZP},  {"STX", ZP},  {"SAX", ZP},
    {"DEY", IMP}, {"NOP", IMM}, {"TXA", IMP}, {"ANE", IMM}, {"STY", ABS}, {"STA", ABS}, {"STX", ABS}, {"SAX", ABS},
    {"BCC", REL}, {"STA", IZY}, {"JAM", IMP}, {"SHA", IZY}, {"STY", ZPX}, {"STA", ZPX}, {"STX", ZPY}, {"SAX", ZPY},
    {"TYA", IMP}, {"STA", ABY}, {"TXS", IMP}, {"TAS", ABY}, {"SHY", ABX}, {"STA", ABX}, {"SHX", ABY}, {"SHA", ABY},
    {"LDY", IMM}, {"LDA", IZX}, {"LDX", IMM}, {"LAX", IZX}, {"LDY", ZP},  {"LDA", ZP},  {"LDX", ZP},  {"LAX", ZP},
    {"TAY", IMP}, {"LDA", IMM}, {"TAX", IMP}, {"LXA", IMM}, {"LDY", ABS}, {"LDA", ABS}, {"LDX", ABS}, {"LAX", ABS},
    {"BCS", REL}, {"LDA", IZY}, {"JAM", IMP}, {"LAX", IZY}, {"LDY", ZPX}, {"LDA", ZPX}, {"LDX", ZPY}, {"LAX", ZPY},
    {"CLV", IMP}, {"LDA", ABY}, {"TSX", IMP}, {"LAS", ABY}, {"LDY", ABX}, {"LDA", ABX}, {"LDX", ABY}, {"LAX", ABY},
    {"CPY", IMM}, {"CMP", IZX}, {"NOP", IMM}, {"DCP", IZX}, {"CPY", ZP},  {"CMP", ZP},  {"DEC", ZP},  {"DCP", ZP},
    {"INY", IMP}, {"CMP", IMM}, {"DEX", IMP}, {"AXS", IMM}, {"CPY", ABS}, {"CMP", ABS}, {"DEC", ABS}, {"DCP", ABS},
    {"BNE", REL}, {"CMP", IZY}, {"JAM", IMP}, {"DCP", IZY}, {"NOP", ZPX}, {"CMP", ZPX}, {"DEC", ZPX}, {"DCP", ZPX},
    {"CLD", IMP}, {"CMP", ABY}, {"NOP", IMP}, {"DCP", ABY}, {"NOP", ABX}, {"CMP", ABX}, {"DEC", ABX}, {"DCP", ABX},
    {"CPX", IMM}, {"SBC", IZX}, {"NOP", IMM}, {"ISC", IZX}, {"CPX", ZP},  {"SBC", ZP},  {"INC", ZP},  {"ISC", ZP},
    {"INX", IMP}, {"SBC", IMM}, {"NOP", IMP}, {"SBC", IMM}, {"CPX", ABS}, {"SBC", ABS}, {"INC", ABS}, {"ISC", ABS},
    {"BEQ", REL}, {"SBC", IZY}, {"JAM", IMP}, {"ISC", IZY}, {"NOP", ZPX}, {"SBC", ZPX}, {"INC", ZPX}, {"ISC", ZPX},
    {"SED", IMP}, {"SBC", ABY}, {"NOP", IMP}, {"ISC", ABY}, {"NOP", ABX}, {"SBC", ABX}, {"INC", ABX}, {"ISC", ABX},
};

int mode_length(mode_kind m) {
    switch (m) {
        case IMP: case ACC: return 1;
        case ABS: case ABX: case ABY: case IND: return 3;
        default: return 2;
    }
}

bool is(const opcode_info& o, const char* name) { return std::strcmp(o.name, name) == 0; }

bool any_of(const opcode_info& o, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (is(o, n)) return true;
    return false;
}

int insn_length(uint8_t opcode) {
    const opcode_info& o = OPCODES[opcode];
    if (is(o, "BRK")) return 2;
    if (is(o, "JSR")) return 3;
    return mode_length(o.mode);
}

op_class class_of(const opcode_info& o) {
    if (any_of(o, {"BRK", "JAM", "JSR", "RTS", "RTI", "JMP", "PHA", "PHP", "PLA", "PLP"}) || o.mode == REL)
        return C_SPECIAL;
    if (o.mode == IMP || o.mode == ACC) return C_IMPLIED;
    if (any_of(o, {"STA", "STX", "STY", "SAX", "SHA", "SHX", "SHY", "TAS"})) return C_WRITE;
    if (any_of(o, {"ASL", "LSR", "ROL", "ROR", "INC", "DEC", "SLO", "RLA", "SRE", "RRA", "DCP", "ISC"})) return C_RMW;
    return C_READ;
}

//-----------------------------------------------------------------------------
// [SECTION] Inputs: image and seed logs
//-----------------------------------------------------------------------------

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "tarvoline_translate: cannot read %s\n", path.c_str());
        std::exit(2);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The PRG ROM of an iNES file, or the whole file when it has no iNES header.
std::vector<uint8_t> prg_of(const std::vector<uint8_t>& image) {
    if (image.size() >= 16 && std::memcmp(image.data(), "NES\x1A", 4) == 0) {
        const size_t skip = 16 + ((image[6] & 4) ? 512 : 0);
        size_t size = size_t(image[4]) * 16384;
        if ((image[7] & 0x0C) == 0x08) size = (size_t(image[9] & 0x0F) << 8 | image[4]) * 16384;
        if (skip >= image.size()) return {};
        size = std::min(size, image.size() - skip);
        return std::vector<uint8_t>(image.begin() + long(skip), image.begin() + long(skip + size));
    }
    return image;
}

uint32_t fnv1a(const uint8_t* data, size_t size, uint32_t hash = 0x811C9DC5u) {
    for (size_t i = 0; i < size; i++) hash = (hash ^ data[i]) * 0x01000193u;
    return hash;
}

struct rom_start {
    uint32_t chunk;
    uint16_t address;
};

std::vector<rom_start> read_miss_log(const std::string& path) {
    std::vector<rom_start> starts;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        unsigned chunk = 0, address = 0;
        if (std::sscanf(line.c_str(), "4k:%x:%x", &chunk, &address) == 2 && address >= 0x8000 && address <= 0xFFFF)
            starts.push_back({chunk, uint16_t(address)});
    }
    return starts;
}

struct snapshot {
    uint16_t base;
    std::vector<uint16_t> pcs;
    std::vector<uint8_t> data;  // 1026 bytes
};

struct capture_input {
    std::vector<snapshot> snapshots;
    std::map<uint16_t, std::set<std::string>> variants;  // address -> distinct instruction byte texts
};

capture_input read_capture_log(const std::string& path) {
    capture_input c;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        unsigned address = 0, count = 0;
        char text[16];
        int after = 0;
        if (std::sscanf(line.c_str(), "insn %x %15s %u", &address, text, &count) == 3) {
            c.variants[uint16_t(address)].insert(text);
        } else if (std::sscanf(line.c_str(), "code %x %15s %u %n", &address, text, &count, &after) == 3 && after > 0) {
            std::string data_line;
            if (!std::getline(in, data_line) || data_line.compare(0, 5, "data ") != 0 || data_line.size() != 5 + 2052)
                continue;
            snapshot s;
            s.base = uint16_t(address);
            for (size_t k = 0; k < 1026; k++)
                s.data.push_back(uint8_t(std::strtoul(data_line.substr(5 + 2 * k, 2).c_str(), nullptr, 16)));
            for (const char* p = line.c_str() + after; *p;) {
                char* end = nullptr;
                const unsigned long pc = std::strtoul(p, &end, 16);
                if (end == p) break;
                s.pcs.push_back(uint16_t(pc));
                p = end;
                while (*p == ',') p++;
            }
            c.snapshots.push_back(std::move(s));
        }
    }
    return c;
}

//-----------------------------------------------------------------------------
// [SECTION] Routine emitter
//-----------------------------------------------------------------------------

// One routine being generated: where its bytes come from and its entries.
struct routine_ctx {
    bool rom;
    // ROM: the PRG chunk compiled for the 4 KB window at `window`.
    const std::vector<uint8_t>* prg = nullptr;
    uint32_t chunk = 0;
    uint16_t window = 0;
    // View: the bytes inside the view's runs.
    std::map<uint16_t, uint8_t> runs;
    std::set<uint16_t> entries;
    std::string out;
    // An instruction's opcode fetch not yet emitted: it is emitted together
    // with the read of the byte after it when that is the next cycle, and
    // with the byte after that too when both are known and read in a row.
    bool fetch_pending = false;
    uint16_t fetch_pc = 0;
    uint8_t fetch_opcode = 0;
    bool operand_pending = false;  // the known byte at fetch_pc + 1, its read not yet emitted
    uint8_t operand = 0;
    std::string operand_flags;
    const char* operand_var = nullptr;
};

// Addresses of the declared hook sites: their instructions leave native code
// while hooks are armed.
std::set<uint16_t> hook_site_pcs;

void append(std::string& out, const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    out += buffer;
}

void flush_fetch(routine_ctx& r);

void emit(routine_ctx& r, const char* format, ...) {
    flush_fetch(r);
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    r.out += buffer;
    r.out += '\n';
}

// A byte at a fixed address that the routine may read as a known value: in
// a ROM routine any byte of its own 4 KB window; in a view only the
// instruction's own bytes inside the runs.
std::optional<uint8_t> known_byte(const routine_ctx& r, uint16_t address, bool instruction_byte) {
    if (r.rom) {
        if ((address & 0xF000) != r.window) return std::nullopt;
        const size_t offset = size_t(r.chunk) * 4096 + (address & 0xFFF);
        if (offset >= r.prg->size()) return std::nullopt;
        return (*r.prg)[offset];
    }
    if (!instruction_byte) return std::nullopt;
    const auto it = r.runs.find(address);
    if (it == r.runs.end()) return std::nullopt;
    return it->second;
}

// What an interrupt found at the opcode fetch does instead of the instruction.
#define FETCH_INTERRUPT "{ cpu.pc = 0x%04X; cpu_interrupt(false); return; }"

// The pending opcode fetch on its own, or with its known operand byte.
void flush_fetch(routine_ctx& r) {
    if (!r.fetch_pending) return;
    r.fetch_pending = false;
    const uint16_t pc = r.fetch_pc;
    if (!r.operand_pending) {
        emit(r, "    if (cpu_insn_begin(0x%04X, 0x%02X)) " FETCH_INTERRUPT, pc, r.fetch_opcode, pc);
        return;
    }
    r.operand_pending = false;
    emit(r, "    if (cpu_insn_begin_known_inline(0x%04X, 0x%02X, 0x%02X, %s)) " FETCH_INTERRUPT, pc, r.fetch_opcode,
         r.operand, r.operand_flags.c_str(), pc);
    if (r.operand_var) emit(r, "    const uint8_t %s = 0x%02X;", r.operand_var, r.operand);
}

// A read cycle at a fixed address, its poll flags an expression. With a
// variable name the value is kept in a local (a constant when known, which the
// compiler folds). The read of the byte after a pending opcode fetch is
// emitted with the fetch as one pair (cpu_inline.h).
std::optional<uint8_t> read_fixed(routine_ctx& r, uint16_t address, const std::string& flags, bool instruction_byte,
                                  const char* var) {
    const std::optional<uint8_t> known = known_byte(r, address, instruction_byte);
    if (r.fetch_pending && r.operand_pending && address == uint16_t(r.fetch_pc + 2) && known) {
        r.fetch_pending = r.operand_pending = false;
        const uint16_t pc = r.fetch_pc;
        emit(r, "    if (cpu_insn_begin_known2_inline(0x%04X, 0x%02X, 0x%02X, %s, 0x%02X, %s)) " FETCH_INTERRUPT, pc,
             r.fetch_opcode, r.operand, r.operand_flags.c_str(), *known, flags.c_str(), pc);
        if (r.operand_var) emit(r, "    const uint8_t %s = 0x%02X;", r.operand_var, r.operand);
        if (var) emit(r, "    const uint8_t %s = 0x%02X;", var, *known);
        return known;
    }
    if (r.fetch_pending && !r.operand_pending && address == uint16_t(r.fetch_pc + 1)) {
        const uint16_t pc = r.fetch_pc;
        if (known) {
            // Emitted with the next read if that is the byte after it.
            r.operand_pending = true;
            r.operand = *known;
            r.operand_flags = flags;
            r.operand_var = var;
        } else {
            r.fetch_pending = false;
            emit(r, "    const int fetched = cpu_insn_begin_read_inline(0x%04X, 0x%02X, %s);", pc, r.fetch_opcode,
                 flags.c_str());
            emit(r, "    if (fetched < 0) " FETCH_INTERRUPT, pc);
            if (var) emit(r, "    const uint8_t %s = uint8_t(fetched);", var);
        }
        return known;
    }
    if (known) {
        emit(r, "    cpu_known_read_cycle(0x%04X, 0x%02X, %s);", address, *known, flags.c_str());
        if (var) emit(r, "    const uint8_t %s = 0x%02X;", var, *known);
    } else if (var) {
        emit(r, "    const uint8_t %s = cpu_read_cycle(0x%04X, %s);", var, address, flags.c_str());
    } else {
        emit(r, "    cpu_read_cycle(0x%04X, %s);", address, flags.c_str());
    }
    return known;
}

std::optional<uint8_t> read_fixed(routine_ctx& r, uint16_t address, unsigned flags, bool instruction_byte,
                                  const char* var) {
    return read_fixed(r, address, std::to_string(flags), instruction_byte, var);
}

void leave_to(routine_ctx& r, uint16_t address) { emit(r, "    cpu.pc = 0x%04X; return;", address); }

// Control passes to a known address: continue inside the routine when it is
// one of its entries, otherwise return with pc there.
void flow_to(routine_ctx& r, uint16_t address) {
    if (r.entries.count(address))
        emit(r, "    goto L_%04X;", address);
    else
        leave_to(r, address);
}

//-----------------------------------------------------------------------------
// [SECTION] Instructions
//-----------------------------------------------------------------------------

// The final data operation of a read-class instruction on value `v`.
void read_op(routine_ctx& r, const opcode_info& o) {
    const std::string n = o.name;
    if (n == "LDA") emit(r, "    cpu.a = v; nz(v);");
    else if (n == "LDX") emit(r, "    cpu.x = v; nz(v);");
    else if (n == "LDY") emit(r, "    cpu.y = v; nz(v);");
    else if (n == "LAX") emit(r, "    cpu.a = cpu.x = v; nz(v);");
    else if (n == "ORA") emit(r, "    cpu.a |= v; nz(cpu.a);");
    else if (n == "AND") emit(r, "    cpu.a &= v; nz(cpu.a);");
    else if (n == "EOR") emit(r, "    cpu.a ^= v; nz(cpu.a);");
    else if (n == "ADC") emit(r, "    cpu_adc(v);");
    else if (n == "SBC") emit(r, "    cpu_sbc(v);");
    else if (n == "CMP") emit(r, "    compare(cpu.a, v);");
    else if (n == "CPX") emit(r, "    compare(cpu.x, v);");
    else if (n == "CPY") emit(r, "    compare(cpu.y, v);");
    else if (n == "BIT") emit(r, "    cpu.z = (cpu.a & v) == 0; cpu.v = (v >> 6) & 1; cpu.n = v >> 7;");
    else if (n == "LAS") emit(r, "    { const uint8_t t = uint8_t(cpu.s & v); cpu.a = cpu.x = cpu.s = t; nz(t); }");
    else if (n == "NOP") emit(r, "    (void)v;");
    else if (n == "ANC") emit(r, "    cpu.a &= v; nz(cpu.a); cpu.c = cpu.n;");
    else if (n == "ALR")
        emit(r, "    { const uint8_t t = uint8_t(cpu.a & v); cpu.c = t & 1; cpu.a = uint8_t(t >> 1); nz(cpu.a); }");
    else if (n == "ARR")
        emit(r, "    { const uint8_t old_c = cpu.c; cpu.a = uint8_t(((cpu.a & v) >> 1) | (old_c << 7)); "
                "cpu.z = cpu.a == 0; cpu.n = old_c; cpu.c = (cpu.a >> 6) & 1; cpu.v = ((cpu.a >> 6) ^ (cpu.a >> 5)) & 1; }");
    else if (n == "ANE") emit(r, "    cpu.a = uint8_t(cpu.x & v); nz(cpu.a);");
    else if (n == "LXA") emit(r, "    cpu.a = cpu.x = v; nz(v);");
    else if (n == "AXS")
        emit(r, "    { const uint8_t t = uint8_t(cpu.a & cpu.x); cpu.c = t >= v; cpu.z = t == v; "
                "cpu.x = uint8_t(t - v); cpu.n = cpu.x >> 7; }");
    else {
        std::fprintf(stderr, "tarvoline_translate: no read operation for %s\n", o.name);
        std::exit(2);
    }
}

// The modify step of a read-modify-write on `v`, leaving the stored value in `w`.
void modify_op(routine_ctx& r, const opcode_info& o) {
    const std::string n = o.name;
    if (n == "ASL" || n == "SLO") emit(r, "    cpu.c = v >> 7; const uint8_t w = uint8_t(v << 1);");
    else if (n == "LSR" || n == "SRE") emit(r, "    cpu.c = v & 1; const uint8_t w = uint8_t(v >> 1);");
    else if (n == "ROL" || n == "RLA") emit(r, "    const uint8_t w = uint8_t(v << 1 | cpu.c); cpu.c = v >> 7;");
    else if (n == "ROR" || n == "RRA") emit(r, "    const uint8_t w = uint8_t(v >> 1 | cpu.c << 7); cpu.c = v & 1;");
    else if (n == "INC" || n == "ISC") emit(r, "    const uint8_t w = uint8_t(v + 1);");
    else if (n == "DEC" || n == "DCP") emit(r, "    const uint8_t w = uint8_t(v - 1);");
}

void after_modify(routine_ctx& r, const opcode_info& o) {
    const std::string n = o.name;
    if (n == "ASL" || n == "LSR" || n == "ROL" || n == "ROR" || n == "INC" || n == "DEC") emit(r, "    nz(w);");
    else if (n == "SLO") emit(r, "    cpu.a |= w; nz(cpu.a);");
    else if (n == "RLA") emit(r, "    cpu.a &= w; nz(cpu.a);");
    else if (n == "SRE") emit(r, "    cpu.a ^= w; nz(cpu.a);");
    else if (n == "RRA") emit(r, "    cpu_adc(w);");
    else if (n == "DCP") emit(r, "    compare(cpu.a, w);");
    else if (n == "ISC") emit(r, "    cpu_sbc(w);");
}

// The value a store writes, given the address bytes already computed.
const char* store_value(const opcode_info& o) {
    const std::string n = o.name;
    if (n == "STA") return "cpu.a";
    if (n == "STX") return "cpu.x";
    if (n == "STY") return "cpu.y";
    if (n == "SAX") return "uint8_t(cpu.a & cpu.x)";
    return nullptr;
}

// Operand bytes of the instruction at `pc`: o1 (and o2), known or read.
void fetch_operands(routine_ctx& r, uint16_t pc, int count, unsigned last_flags) {
    read_fixed(r, uint16_t(pc + 1), count == 1 ? last_flags : 0, true, "o1");
    if (count == 2) read_fixed(r, uint16_t(pc + 2), last_flags, true, "o2");
}

// Addressing up to the final access: leaves `ea` (uint16_t) and, for the
// indexed forms, `base`. Read class: page-cross dummy only when it crosses;
// write and read-modify-write: the dummy read always.
void address_mode(routine_ctx& r, const opcode_info& o, uint16_t pc, bool always_dummy) {
    switch (o.mode) {
        case ZP:
            fetch_operands(r, pc, 1, 0);
            emit(r, "    const uint16_t ea = o1;");
            break;
        case ZPX:
        case ZPY:
            fetch_operands(r, pc, 1, 0);
            emit(r, "    cpu_read_cycle(o1, 0);");
            emit(r, "    const uint16_t ea = uint8_t(o1 + cpu.%s);", o.mode == ZPX ? "x" : "y");
            break;
        case ABS:
            fetch_operands(r, pc, 2, 0);
            emit(r, "    const uint16_t ea = uint16_t(o2 << 8 | o1);");
            break;
        case ABX:
        case ABY: {
            const char* idx = o.mode == ABX ? "cpu.x" : "cpu.y";
            fetch_operands(r, pc, 2, 0);
            emit(r, "    const uint16_t base = uint16_t(o2 << 8 | o1);");
            emit(r, "    const uint16_t ea = uint16_t(base + %s);", idx);
            if (always_dummy)
                emit(r, "    cpu_read_cycle(uint16_t((base & 0xFF00) | (ea & 0xFF)), 0);");
            else
                emit(r, "    if (o1 + %s > 0xFF) cpu_read_cycle(uint16_t(ea - 0x100), 0);", idx);
            break;
        }
        case IZX:
            fetch_operands(r, pc, 1, 0);
            emit(r, "    cpu_read_cycle(o1, 0);");
            emit(r, "    const uint8_t lo = cpu_read_cycle(uint8_t(o1 + cpu.x), 0);");
            emit(r, "    const uint8_t hi = cpu_read_cycle(uint8_t(o1 + cpu.x + 1), 0);");
            emit(r, "    const uint16_t ea = uint16_t(hi << 8 | lo);");
            break;
        case IZY:
            fetch_operands(r, pc, 1, 0);
            emit(r, "    const uint8_t lo = cpu_read_cycle(o1, 0);");
            emit(r, "    const uint8_t hi = cpu_read_cycle(uint8_t(o1 + 1), 0);");
            emit(r, "    const uint16_t base = uint16_t(hi << 8 | lo);");
            emit(r, "    const uint16_t ea = uint16_t(base + cpu.y);");
            if (always_dummy)
                emit(r, "    cpu_read_cycle(uint16_t((base & 0xFF00) | (ea & 0xFF)), 0);");
            else
                emit(r, "    if (lo + cpu.y > 0xFF) cpu_read_cycle(uint16_t(ea - 0x100), 0);");
            break;
        default:
            std::fprintf(stderr, "tarvoline_translate: bad mode for %s\n", o.name);
            std::exit(2);
    }
}

// The SH stores: the value is ANDed with the base's high byte + 1 (or $FF
// when DMA took cycles at the dummy read) and a page crossing corrupts the
// address's high byte.
void sh_store(routine_ctx& r, const opcode_info& o) {
    const std::string n = o.name;
    emit(r, "    const uint8_t h = run_ctl.dma_stolen ? 0xFF : uint8_t((base >> 8) + 1);");
    const char* mask = n == "SHY" ? "cpu.y" : "cpu.x";
    emit(r, "    const uint16_t to = (ea & 0xFF00) != (base & 0xFF00) ? uint16_t(((ea >> 8) & %s) << 8 | (ea & 0xFF)) : ea;",
         mask);
    if (n == "TAS") emit(r, "    cpu.s = uint8_t(cpu.a & cpu.x);");
    const char* value = n == "SHY" ? "uint8_t(cpu.y & h)"
                        : n == "SHX" ? "uint8_t(cpu.x & h)"
                                     : "uint8_t(cpu.a & (cpu.x | 0xF5) & h)";
    emit(r, "    cpu_write_cycle(to, %s, 5);", value);
}

void implied_op(routine_ctx& r, const opcode_info& o) {
    static const std::map<std::string, const char*> OPS = {
        {"CLC", "cpu.c = 0;"}, {"SEC", "cpu.c = 1;"}, {"CLI", "cpu.i = 0;"}, {"SEI", "cpu.i = 1;"},
        {"CLV", "cpu.v = 0;"}, {"CLD", "cpu.d = 0;"}, {"SED", "cpu.d = 1;"},
        {"TAX", "cpu.x = cpu.a; nz(cpu.x);"}, {"TAY", "cpu.y = cpu.a; nz(cpu.y);"},
        {"TXA", "cpu.a = cpu.x; nz(cpu.a);"}, {"TYA", "cpu.a = cpu.y; nz(cpu.a);"},
        {"TSX", "cpu.x = cpu.s; nz(cpu.x);"}, {"TXS", "cpu.s = cpu.x;"},
        {"INX", "cpu.x++; nz(cpu.x);"}, {"INY", "cpu.y++; nz(cpu.y);"},
        {"DEX", "cpu.x--; nz(cpu.x);"}, {"DEY", "cpu.y--; nz(cpu.y);"}, {"NOP", ""},
    };
    if (o.mode == ACC) {
        emit(r, "    const uint8_t v = cpu.a;");
        modify_op(r, o);
        emit(r, "    cpu.a = w; nz(w);");
        return;
    }
    const auto it = OPS.find(o.name);
    if (it == OPS.end()) {
        std::fprintf(stderr, "tarvoline_translate: no implied operation for %s\n", o.name);
        std::exit(2);
    }
    emit(r, "    %s", it->second);
}

bool branch_condition(const opcode_info& o, std::string* condition) {
    static const std::map<std::string, const char*> CONDITIONS = {
        {"BPL", "!cpu.n"}, {"BMI", "cpu.n"}, {"BVC", "!cpu.v"}, {"BVS", "cpu.v"},
        {"BCC", "!cpu.c"}, {"BCS", "cpu.c"}, {"BNE", "!cpu.z"}, {"BEQ", "cpu.z"},
    };
    const auto it = CONDITIONS.find(o.name);
    if (it == CONDITIONS.end()) return false;
    *condition = it->second;
    return true;
}

void branch(routine_ctx& r, const opcode_info& o, uint16_t pc) {
    std::string condition;
    branch_condition(o, &condition);
    const uint16_t next = uint16_t(pc + 2);
    // A known offset: the fetch, the operand and a taken branch's read of the
    // next byte as one group (cpu_inline.h).
    if (const std::optional<uint8_t> offset = known_byte(r, uint16_t(pc + 1), true)) {
        const uint16_t target = uint16_t(next + int8_t(*offset));
        const bool crosses = (target & 0xFF00) != (next & 0xFF00);
        r.fetch_pending = false;
        emit(r, "    const bool taken = %s;", condition.c_str());
        emit(r, "    if (cpu_insn_begin_branch_inline(0x%04X, 0x%02X, 0x%02X, taken, %u)) " FETCH_INTERRUPT, pc,
             r.fetch_opcode, *offset, crosses ? 0u : 4u, pc);
        emit(r, "    if (taken) {");
        if (crosses) emit(r, "    cpu_read_cycle(0x%04X, 6);", uint16_t((next & 0xFF00) | (target & 0xFF)));
        flow_to(r, target);
        emit(r, "    } else {");
        flow_to(r, next);
        emit(r, "    }");
        return;
    }
    // An offset read at run time (the branch's bytes straddle the routine's
    // window or view); its cycle polls fully when the branch is not taken.
    read_fixed(r, uint16_t(pc + 1), "(" + condition + ") ? 1u : 5u", true, "o1");
    emit(r, "    if (%s) {", condition.c_str());
    emit(r, "    const uint16_t target = uint16_t(0x%04X + int8_t(o1));", next);
    emit(r, "    const bool crosses = (target & 0xFF00) != 0x%04X;", next & 0xFF00);
    const std::optional<uint8_t> after = known_byte(r, next, false);
    if (after)
        emit(r, "    cpu_known_read_cycle(0x%04X, 0x%02X, crosses ? 0 : 4);", next, *after);
    else
        emit(r, "    cpu_read_cycle(0x%04X, crosses ? 0 : 4);", next);
    emit(r, "    if (crosses) cpu_read_cycle(uint16_t(0x%04X | (target & 0xFF)), 6);", next & 0xFF00);
    emit(r, "    cpu.pc = target; return;");
    emit(r, "    } else {");
    flow_to(r, next);
    emit(r, "    }");
}

// Instructions that transfer control or touch the stack, after the fetch.
void special(routine_ctx& r, const opcode_info& o, uint16_t pc) {
    const std::string n = o.name;
    if (o.mode == REL) return branch(r, o, pc);
    if (n == "BRK") {
        emit(r, "    cpu.pc = 0x%04X; cpu_interrupt(true); return;", pc);
    } else if (n == "JAM") {
        emit(r, "    cpu.pc = 0x%04X; cpu_jam(); return;", pc);
    } else if (n == "PHA" || n == "PHP") {
        read_fixed(r, uint16_t(pc + 1), 0, false, nullptr);
        emit(r, "    cpu_write_cycle(uint16_t(0x100 | cpu.s), %s, 5);", n == "PHA" ? "cpu.a" : "uint8_t(packed_p() | 0x30)");
        emit(r, "    cpu.s--;");
        flow_to(r, uint16_t(pc + 1));
    } else if (n == "PLA" || n == "PLP") {
        read_fixed(r, uint16_t(pc + 1), 0, false, nullptr);
        emit(r, "    cpu_read_cycle(uint16_t(0x100 | cpu.s), 0);");
        emit(r, "    cpu.s++;");
        emit(r, "    const uint8_t v = cpu_read_cycle(uint16_t(0x100 | cpu.s), 5);");
        emit(r, n == "PLA" ? "    cpu.a = v; nz(v);" : "    cpu_set_p(v);");
        flow_to(r, uint16_t(pc + 1));
    } else if (n == "JSR") {
        const std::optional<uint8_t> lo = read_fixed(r, uint16_t(pc + 1), 0, true, "o1");
        const uint16_t ret = uint16_t(pc + 2);
        emit(r, "    cpu_read_cycle(uint16_t(0x100 | cpu.s), 0);");
        emit(r, "    cpu_write_cycle(uint16_t(0x100 | cpu.s), 0x%02X, 0);", ret >> 8);
        emit(r, "    cpu_write_cycle(uint16_t(0x100 | uint8_t(cpu.s - 1)), 0x%02X, 0);", ret & 0xFF);
        const std::optional<uint8_t> hi = read_fixed(r, uint16_t(pc + 2), 5, true, "o2");
        emit(r, "    cpu.s = uint8_t(cpu.s - 2);");
        if (lo && hi)
            flow_to(r, uint16_t(*hi << 8 | *lo));
        else
            emit(r, "    cpu.pc = uint16_t(o2 << 8 | o1); return;");
    } else if (n == "RTS") {
        read_fixed(r, uint16_t(pc + 1), 0, false, nullptr);
        emit(r, "    cpu_read_cycle(uint16_t(0x100 | cpu.s), 0);");
        emit(r, "    const uint8_t lo = cpu_read_cycle(uint16_t(0x100 | uint8_t(cpu.s + 1)), 0);");
        emit(r, "    const uint8_t hi = cpu_read_cycle(uint16_t(0x100 | uint8_t(cpu.s + 2)), 0);");
        emit(r, "    const uint16_t to = uint16_t(hi << 8 | lo);");
        emit(r, "    cpu_read_cycle(to, 5);");
        emit(r, "    cpu.s = uint8_t(cpu.s + 2);");
        emit(r, "    cpu.pc = uint16_t(to + 1);");
        emit(r, "    if (return_hook) return_hook();");
        emit(r, "    return;");
    } else if (n == "RTI") {
        read_fixed(r, uint16_t(pc + 1), 0, false, nullptr);
        emit(r, "    cpu_read_cycle(uint16_t(0x100 | cpu.s), 0);");
        emit(r, "    cpu_set_p(cpu_read_cycle(uint16_t(0x100 | uint8_t(cpu.s + 1)), 0));");
        emit(r, "    const uint8_t lo = cpu_read_cycle(uint16_t(0x100 | uint8_t(cpu.s + 2)), 0);");
        emit(r, "    const uint8_t hi = cpu_read_cycle(uint16_t(0x100 | uint8_t(cpu.s + 3)), 5);");
        emit(r, "    cpu.s = uint8_t(cpu.s + 3);");
        emit(r, "    cpu.pc = uint16_t(hi << 8 | lo); return;");
    } else if (n == "JMP" && o.mode == ABS) {
        const std::optional<uint8_t> lo = read_fixed(r, uint16_t(pc + 1), 0, true, "o1");
        const std::optional<uint8_t> hi = read_fixed(r, uint16_t(pc + 2), 5, true, "o2");
        if (lo && hi)
            flow_to(r, uint16_t(*hi << 8 | *lo));
        else
            emit(r, "    cpu.pc = uint16_t(o2 << 8 | o1); return;");
    } else if (n == "JMP") {
        fetch_operands(r, pc, 2, 0);
        emit(r, "    const uint8_t lo = cpu_read_cycle(uint16_t(o2 << 8 | o1), 0);");
        emit(r, "    const uint8_t hi = cpu_read_cycle(uint16_t(o2 << 8 | uint8_t(o1 + 1)), 5);");
        emit(r, "    cpu.pc = uint16_t(hi << 8 | lo); return;");
    }
}

// Whether a store can reach $4020-$FFFF, where a board may switch the PRG
// bank under the routine: zero-page stores never do; an absolute address,
// indexed or not, is bounded by its known base; indirect ones are unknown.
// The SH stores only ever lower the address's high byte.
bool store_may_reach_board(const routine_ctx& r, const opcode_info& o, uint16_t pc) {
    constexpr uint32_t BOARD_FIRST = 0x4020;
    switch (o.mode) {
        case ZP: case ZPX: case ZPY: return false;
        case ABS: case ABX: case ABY: {
            const std::optional<uint8_t> lo = known_byte(r, uint16_t(pc + 1), true);
            const std::optional<uint8_t> hi = known_byte(r, uint16_t(pc + 2), true);
            if (!lo || !hi) return true;
            const uint32_t base = uint32_t(*hi) << 8 | *lo;
            return base + (o.mode == ABS ? 0 : 0xFF) >= BOARD_FIRST;
        }
        default: return true;
    }
}

// After a store: a ROM routine whose store may have switched its own bank
// returns, so the dispatcher looks at what is mapped at the next instruction.
void flow_after_store(routine_ctx& r, const opcode_info& o, uint16_t pc, uint16_t next) {
    if (r.rom && store_may_reach_board(r, o, pc))
        leave_to(r, next);
    else
        flow_to(r, next);
}

// A zero-page or absolute read whose operand bytes are known and whose address
// the inline decode takes (internal RAM, $6000 and up): its cycles from the
// fetch to the read are emitted as one group (cpu_inline.h). Leaves `ea` and
// `v`; false when the instruction is not of that kind.
bool read_fixed_operand(routine_ctx& r, const opcode_info& o, uint16_t pc) {
    if (o.mode != ZP && o.mode != ABS) return false;
    const std::optional<uint8_t> o1 = known_byte(r, uint16_t(pc + 1), true);
    const std::optional<uint8_t> o2 = o.mode == ABS ? known_byte(r, uint16_t(pc + 2), true) : std::optional<uint8_t>(0);
    if (!o1 || !o2) return false;
    const uint16_t ea = uint16_t(*o2 << 8 | *o1);
    if (ea >= 0x2000 && ea < 0x6000) return false;
    r.fetch_pending = false;
    if (o.mode == ZP)
        emit(r, "    const int fetched = cpu_insn_begin_known_read_inline(0x%04X, 0x%02X, 0x%02X, 0, 0x%04X, 5);", pc,
             r.fetch_opcode, *o1, ea);
    else
        emit(r, "    const int fetched = cpu_insn_begin_known2_read_inline(0x%04X, 0x%02X, 0x%02X, 0, 0x%02X, 0, 0x%04X, 5);",
             pc, r.fetch_opcode, *o1, *o2, ea);
    emit(r, "    if (fetched < 0) " FETCH_INTERRUPT, pc);
    emit(r, "    const uint16_t ea = 0x%04X;", ea);
    emit(r, "    uint8_t v = uint8_t(fetched);");
    return true;
}

// One instruction at pc: the stop test, the fetch, the cycles, the flow.
void instruction(routine_ctx& r, uint16_t pc) {
    const uint8_t opcode = *known_byte(r, pc, true);
    const opcode_info& o = OPCODES[opcode];
    const uint16_t next = uint16_t(pc + insn_length(opcode));
    emit(r, "L_%04X: {  // %s", pc, o.name);
    emit(r, "    if (run_ctl.cpu_stop) { cpu.pc = 0x%04X; return; }", pc);
    if (hook_site_pcs.count(pc)) emit(r, "    if (cpu_hook_site_exit(0x%04X)) { cpu.pc = 0x%04X; return; }", pc, pc);
    r.fetch_pending = true;
    r.fetch_pc = pc;
    r.fetch_opcode = opcode;
    switch (class_of(o)) {
        case C_SPECIAL:
            special(r, o, pc);
            break;
        case C_IMPLIED:
            read_fixed(r, uint16_t(pc + 1), 5, false, nullptr);
            implied_op(r, o);
            flow_to(r, next);
            break;
        case C_READ:
            if (o.mode == IMM) {
                read_fixed(r, uint16_t(pc + 1), 5, true, "v");
            } else {
                if (!read_fixed_operand(r, o, pc)) {
                    address_mode(r, o, pc, false);
                    emit(r, "    uint8_t v = cpu_read_cycle(ea, 5);");
                }
                // Every read of memory passes the host's RAM read hook.
                emit(r, "    if (ram_read_hook) v = cpu_apply_ram_read_hook(0x%04X, ea, v);", pc);
            }
            read_op(r, o);
            flow_to(r, next);
            break;
        case C_WRITE:
            address_mode(r, o, pc, true);
            if (const char* value = store_value(o))
                emit(r, "    cpu_write_cycle(ea, %s, 5);", value);
            else
                sh_store(r, o);
            if (!r.rom) emit(r, "    if (code_store_flag) { cpu.pc = 0x%04X; return; }", next);
            flow_after_store(r, o, pc, next);
            break;
        case C_RMW:
            address_mode(r, o, pc, true);
            emit(r, "    const uint8_t v = cpu_read_cycle(ea, 0);");
            emit(r, "    cpu_write_cycle(ea, v, 0);");
            modify_op(r, o);
            emit(r, "    cpu_write_cycle(ea, w, 5);");
            after_modify(r, o);
            if (!r.rom) emit(r, "    if (code_store_flag) { cpu.pc = 0x%04X; return; }", next);
            flow_after_store(r, o, pc, next);
            break;
    }
    emit(r, "}");
}

std::string routine_body(routine_ctx& r, const std::string& name) {
    r.out.clear();
    emit(r, "static void %s() {", name.c_str());
    emit(r, "    switch (cpu.pc) {");
    for (uint16_t e : r.entries) emit(r, "    case 0x%04X: goto L_%04X;", e, e);
    emit(r, "    default: return;");
    emit(r, "    }");
    for (uint16_t e : r.entries) instruction(r, e);
    emit(r, "}");
    return r.out;
}

//-----------------------------------------------------------------------------
// [SECTION] ROM pages and RAM views
//-----------------------------------------------------------------------------

constexpr size_t MIN_PAGES = 16;  // the BIOS's two chunks; the dispatcher's table is never smaller

// The code comes in units (a ROM page's routines and tables, a RAM view's
// routine and record) that can be compiled apart: the tables of the set refer
// to each unit through names with external linkage, declared in `externs`.
struct generated_set {
    std::vector<std::string> units;
    std::string externs;
    std::vector<std::string> pages = std::vector<std::string>(MIN_PAGES);  // initialisers of rom_native_pages
    std::vector<std::string> views;
    std::set<uint16_t> entries;  // of every routine, ROM and views
    std::string hook_sites;      // initialisers of hook_site_table
    size_t hook_site_count = 0;
};

void add_rom_routines(generated_set& g, const std::vector<uint8_t>& prg, const std::vector<rom_start>& starts) {
    // Eight windows per 4 KB chunk: a chunk runs natively wherever it is mapped.
    g.pages.resize(std::max(MIN_PAGES, prg.size() / 4096 * 8));
    std::map<int, std::set<uint16_t>> by_page;  // page index -> entries
    for (const rom_start& s : starts) {
        if (size_t(s.chunk + 1) * 4096 > prg.size()) continue;
        by_page[int(s.chunk * 8 + ((s.address >> 12) & 7))].insert(s.address);
    }
    for (const auto& [page, entries] : by_page) {
        std::string code;
        uint8_t bitmap[512] = {};
        std::string routines[4] = {"nullptr", "nullptr", "nullptr", "nullptr"};
        for (int quarter = 0; quarter < 4; quarter++) {
            routine_ctx r;
            r.rom = true;
            r.prg = &prg;
            r.chunk = uint32_t(page / 8);
            r.window = uint16_t((page % 8) << 12 | 0x8000);
            for (uint16_t e : entries)
                if (((e & 0xFFF) >> 10) == quarter) r.entries.insert(e);
            if (r.entries.empty()) continue;
            char name[32];
            std::snprintf(name, sizeof name, "rom_%02d_%d", page, quarter);
            code += routine_body(r, name);
            routines[quarter] = name;
            for (uint16_t e : r.entries) bitmap[(e & 0xFFF) >> 3] |= uint8_t(1u << (e & 7));
            g.entries.insert(r.entries.begin(), r.entries.end());
        }
        append(g.externs, "extern const uint8_t rom_bitmap_%02d[512];\nextern const native_routine rom_routines_%02d[4];\n",
               page, page);
        append(code, "extern const uint8_t rom_bitmap_%02d[512] = {", page);
        for (int i = 0; i < 512; i++) code += std::to_string(bitmap[i]) + (i < 511 ? "," : "};\n");
        append(code, "extern const native_routine rom_routines_%02d[4] = {", page);
        code += routines[0] + ", " + routines[1] + ", " + routines[2] + ", " + routines[3] + "};\n";
        char head[64];
        std::snprintf(head, sizeof head, "{rom_bitmap_%02d, rom_routines_%02d}", page, page);
        g.pages[page] = head;
        g.units.push_back(std::move(code));
    }
}

bool has_slot(uint32_t address, bool disk) {
    return address < 0x800 || (disk && address >= 0x6000 && address <= 0xDFFF);
}

bool in_stack_page(uint32_t address) { return address >= 0x100 && address <= 0x1FF; }

// Operands vary at pc: the capture saw it with two different byte texts of
// the same opcode, so they are read from memory instead of being compiled in.
bool operands_vary(const capture_input& c, uint16_t pc, uint8_t opcode) {
    const auto it = c.variants.find(pc);
    if (it == c.variants.end()) return false;
    int same = 0;
    for (const std::string& text : it->second)
        if (text.size() >= 2 && std::strtoul(text.substr(0, 2).c_str(), nullptr, 16) == opcode) same++;
    return same >= 2;
}

void add_views(generated_set& g, const capture_input& c, bool disk, uint32_t image_id) {
    for (const snapshot& s : c.snapshots) {
        routine_ctx r;
        r.rom = false;
        for (uint16_t pc : s.pcs) {
            const uint32_t offset = uint32_t(pc - s.base);
            if (!has_slot(pc, disk) || in_stack_page(pc) || offset >= 1024) continue;
            const uint8_t opcode = s.data[offset];
            r.entries.insert(pc);
            r.runs[pc] = opcode;
            if (operands_vary(c, pc, opcode)) continue;
            for (int k = 1; k < insn_length(opcode); k++) {
                const uint32_t address = uint32_t(pc) + uint32_t(k);
                if (offset + uint32_t(k) < 1026 && has_slot(address, disk) && !in_stack_page(address))
                    r.runs[uint16_t(address)] = s.data[offset + uint32_t(k)];
            }
        }
        if (r.entries.empty()) continue;
        g.entries.insert(r.entries.begin(), r.entries.end());
        const size_t index = g.views.size();
        char name[32];
        std::snprintf(name, sizeof name, "view_%zu", index);
        std::string t = routine_body(r, name);

        std::vector<std::pair<uint16_t, uint16_t>> runs;  // address, length
        std::vector<uint8_t> expected;
        for (const auto& [address, value] : r.runs) {
            if (!runs.empty() && uint32_t(runs.back().first) + runs.back().second == address)
                runs.back().second++;
            else
                runs.push_back({address, 1});
            expected.push_back(value);
        }
        uint32_t hash = fnv1a(expected.data(), expected.size());
        append(t, "static const uint16_t %s_entries[] = {", name);
        for (uint16_t e : r.entries) {
            append(t, "%u,", e);
            hash = fnv1a(reinterpret_cast<const uint8_t*>(&e), 2, hash);
        }
        append(t, "};\nstatic const ram_view_run %s_runs[] = {", name);
        for (const auto& [address, length] : runs) append(t, "{%u,%u},", address, length);
        append(t, "};\nstatic const uint8_t %s_expected[] = {", name);
        for (uint8_t b : expected) append(t, "%u,", b);
        append(t,
               "};\nextern const ram_view %s_record = {%s, %s_entries, %s_runs, %s_expected, %zu, %zu, 0x%08Xu, "
               "0x%08Xu, 0};\n",
               name, name, name, name, name, r.entries.size(), runs.size(), hash, image_id);
        append(g.externs, "extern const ram_view %s_record;\n", name);
        g.views.push_back(std::string("&") + name + "_record");
        g.units.push_back(std::move(t));
    }
}

const char* PREAMBLE =
    "// Generated by tarvoline_translate: routines and tables of one generated set.\n"
    "#include \"generated/native_tables.h\"\n"
    "#include \"runner/cyc/machine/cpu_inline.h\"\n"
    "#include \"runner/cyc/machine/machine_state.h\"\n"
    "#include \"runner/cyc/machine/ram_views.h\"\n\n"
    "#if defined(__GNUC__)\n#pragma GCC diagnostic ignored \"-Wunused-label\"\n"
    "#pragma GCC diagnostic ignored \"-Wunused-variable\"\n#endif\n\n"
    "[[gnu::always_inline]] static inline void nz(uint8_t v) { cpu.n = v >> 7; cpu.z = v == 0; }\n"
    "[[gnu::always_inline]] static inline void compare(uint8_t reg, uint8_t v) { cpu.c = reg >= v; cpu.z = reg == v; "
    "cpu.n = uint8_t(reg - v) >> 7; }\n"
    "[[gnu::always_inline]] static inline uint8_t packed_p() { return uint8_t(cpu.n << 7 | cpu.v << 6 | cpu.d << 3 | cpu.i << 2 | "
    "cpu.z << 1 | cpu.c); }\n\n";

// The set's files: the first holds the tables, and with one part the units
// too; with more, each further file holds a run of units of about equal size,
// so that the compiles of a large set run side by side.
std::vector<std::string> assemble(const generated_set& g, size_t parts) {
    std::vector<std::string> files(1, PREAMBLE);
    files.reserve(parts + 1);  // `out` stays valid while the parts are added
    std::string& out = files[0];
    if (parts <= 1) {
        for (const std::string& unit : g.units) out += unit;
    } else {
        out += g.externs;
        size_t total = 0;
        for (const std::string& unit : g.units) total += unit.size();
        size_t done = 0, written = 0;
        for (size_t part = 1; part <= parts; part++) {
            std::string file = PREAMBLE;
            // Units up to this part's share of the whole; the last part takes the rest.
            const size_t share = total * part / parts;
            for (; done < g.units.size() && (part == parts || written < share); done++) {
                file += g.units[done];
                written += g.units[done].size();
            }
            files.push_back(std::move(file));
        }
    }
    out += "\nconst rom_native_page rom_native_pages[" + std::to_string(g.pages.size()) + "] = {\n";
    for (const std::string& page : g.pages) {
        out += "    ";
        out += page.empty() ? std::string("{nullptr, nullptr}") : page;
        out += ",\n";
    }
    out += "};\nconst uint32_t rom_native_page_count = " + std::to_string(g.pages.size()) + ";\n\n";
    if (g.views.empty()) {
        out += "const ram_view* const* ram_view_table = nullptr;\nconst uint32_t ram_view_table_count = 0;\n";
    } else {
        out += "static const ram_view* const view_pointers[] = {\n";
        for (const std::string& v : g.views) {
            out += "    ";
            out += v;
            out += ",\n";
        }
        out += "};\nconst ram_view* const* ram_view_table = view_pointers;\n";
        out += "const uint32_t ram_view_table_count = " + std::to_string(g.views.size()) + ";\n";
    }
    if (g.hook_site_count == 0) {
        out += "\nconst hook_site* const hook_site_table = nullptr;\nconst uint32_t hook_site_table_count = 0;\n";
    } else {
        out += "\nstatic const hook_site declared_sites[] = {\n" + g.hook_sites + "};\n";
        out += "const hook_site* const hook_site_table = declared_sites;\n";
        out += "const uint32_t hook_site_table_count = " + std::to_string(g.hook_site_count) + ";\n";
    }
    return files;
}

//-----------------------------------------------------------------------------
// [SECTION] Hook sites
//-----------------------------------------------------------------------------

struct hook_site_decl {
    std::string name;  // empty: matched by address
    uint16_t pc;
    unsigned length;
    std::optional<uint32_t> crc32;
};

[[noreturn]] void hook_list_error(const std::string& path, int line, const char* what) {
    std::fprintf(stderr, "tarvoline_translate: %s:%d: %s\n", path.c_str(), line, what);
    std::exit(2);
}

std::vector<hook_site_decl> read_hook_sites(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "tarvoline_translate: cannot read %s\n", path.c_str());
        std::exit(2);
    }
    std::vector<hook_site_decl> sites;
    std::string line;
    for (int number = 1; std::getline(in, line); number++) {
        line = line.substr(0, line.find('#'));
        char name[128];
        unsigned address = 0, length = 0, crc = 0;
        const int got = std::sscanf(line.c_str(), "%127s %x %u %x", name, &address, &length, &crc);
        if (got <= 0) continue;
        if (got < 3 || address > 0xFFFF || length > 16)
            hook_list_error(path, number, "expected NAME ADDRESS LENGTH [CRC32], LENGTH at most 16");
        hook_site_decl d{std::strcmp(name, "-") == 0 ? std::string() : name, uint16_t(address), length, std::nullopt};
        if (got == 4) d.crc32 = crc;
        sites.push_back(d);
    }
    return sites;
}

uint32_t crc32_of(const std::vector<uint8_t>& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// The site's bytes as the set was compiled from them: the PRG chunk of the
// ROM routine that starts there, else the first captured snapshot that holds
// all of them.
std::optional<std::vector<uint8_t>> site_bytes(const hook_site_decl& d, const std::vector<uint8_t>& prg,
                                               const std::vector<rom_start>& starts, const capture_input& capture) {
    for (const rom_start& s : starts) {
        if (s.address != d.pc) continue;
        const size_t offset = size_t(s.chunk) * 4096 + (d.pc & 0xFFF);
        if ((d.pc & 0xFFF) + d.length > 4096 || offset + d.length > prg.size()) break;
        return std::vector<uint8_t>(prg.begin() + long(offset), prg.begin() + long(offset + d.length));
    }
    for (const snapshot& s : capture.snapshots) {
        const uint32_t offset = uint16_t(d.pc - s.base);
        if (offset + d.length <= s.data.size())
            return std::vector<uint8_t>(s.data.begin() + offset, s.data.begin() + offset + d.length);
    }
    return std::nullopt;
}

void add_hook_sites(generated_set& g, const std::vector<hook_site_decl>& sites, const std::vector<uint8_t>& prg,
                    const std::vector<rom_start>& starts, const capture_input& capture) {
    for (const hook_site_decl& d : sites) {
        const char* shown = d.name.empty() ? "-" : d.name.c_str();
        // Generated code is the only way native execution reaches a site.
        if (!g.entries.count(d.pc)) {
            std::fprintf(stderr, "tarvoline_translate: hook site %s $%04X is not an entry of any routine\n", shown, d.pc);
            std::exit(2);
        }
        uint32_t crc = 0;
        if (d.crc32) {
            crc = *d.crc32;
        } else if (const auto bytes = site_bytes(d, prg, starts, capture)) {
            crc = crc32_of(*bytes);
        } else {
            std::fprintf(stderr, "tarvoline_translate: no bytes known for hook site %s $%04X; give its CRC-32\n", shown,
                         d.pc);
            std::exit(2);
        }
        const std::string name = d.name.empty() ? std::string("nullptr") : "\"" + d.name + "\"";
        append(g.hook_sites, "    {%s, 0x%04X, %u, 0, 0x%08Xu},\n", name.c_str(), d.pc, d.length, crc);
        g.hook_site_count++;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Main
//-----------------------------------------------------------------------------

int usage() {
    std::fprintf(stderr,
                 "usage: tarvoline_translate --out FILE.cpp [--prg IMAGE] [--miss-log FILE] [--capture-log FILE] "
                 "[--disk] [--hook-sites FILE] [--parts N]\n");
    return 2;
}

// Part k of a set written to FILE.cpp goes to FILE_k.cpp; empty if the name
// does not end in .cpp.
std::string part_path(const std::string& out_path, size_t k) {
    const std::string suffix = ".cpp";
    if (out_path.size() <= suffix.size() || out_path.compare(out_path.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::string();
    return out_path.substr(0, out_path.size() - suffix.size()) + "_" + std::to_string(k) + suffix;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out_path, prg_path, miss_path, capture_path, hooks_path;
    bool disk = false;
    size_t parts = 1;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--disk") {
            disk = true;
            continue;
        }
        if (i + 1 >= argc) return usage();
        if (a == "--out") out_path = argv[++i];
        else if (a == "--prg") prg_path = argv[++i];
        else if (a == "--miss-log") miss_path = argv[++i];
        else if (a == "--capture-log") capture_path = argv[++i];
        else if (a == "--hook-sites") hooks_path = argv[++i];
        else if (a == "--parts") {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || n < 1 || n > 64) return usage();
            parts = size_t(n);
        } else return usage();
    }
    if (out_path.empty() || (parts > 1 && part_path(out_path, 1).empty())) return usage();

    generated_set g;
    std::vector<uint8_t> prg;
    uint32_t image_id = 0;
    if (!prg_path.empty()) {
        prg = prg_of(read_file(prg_path));
        image_id = fnv1a(prg.data(), prg.size());
    }
    const std::vector<hook_site_decl> sites =
        hooks_path.empty() ? std::vector<hook_site_decl>() : read_hook_sites(hooks_path);
    for (const hook_site_decl& d : sites) hook_site_pcs.insert(d.pc);
    const std::vector<rom_start> starts = miss_path.empty() ? std::vector<rom_start>() : read_miss_log(miss_path);
    const capture_input capture = capture_path.empty() ? capture_input() : read_capture_log(capture_path);
    if (!prg.empty()) add_rom_routines(g, prg, starts);
    add_views(g, capture, disk, image_id);
    add_hook_sites(g, sites, prg, starts, capture);

    const std::vector<std::string> files = assemble(g, parts);
    for (size_t i = 0; i < files.size(); i++) {
        const std::string path = i == 0 ? out_path : part_path(out_path, i);
        FILE* file = std::fopen(path.c_str(), "w");
        bool written = file && std::fwrite(files[i].data(), 1, files[i].size(), file) == files[i].size();
        if (file && std::fclose(file) != 0) written = false;
        if (!written) {
            std::fprintf(stderr, "tarvoline_translate: cannot write %s\n", path.c_str());
            return 2;
        }
    }
    return 0;
}
