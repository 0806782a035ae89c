// Writes the patch fuzzer's seeds into the folder given: a source and an
// IPS, IPS32 or BPS patch each, behind the fuzzer's leading split byte.
#include <cstdio>
#include <string>

#include "tests/launcher/patch_builders.h"

namespace {

// Writes each seed as one split byte, then the source, then the patch; main builds one seed per
// patch format over the same eight-byte source and exits with 2 unless given exactly one folder.
void seed(const std::string& dir, const char* name, uint8_t flags, const bytes& source, const bytes& patch) {
    bytes data;
    // The size fills the low seven bits that the fuzzer reads as the split, so sources must stay
    // under 128 bytes; the 0x80 flag asks it to mend BPS checksums.
    data.push_back(uint8_t(flags | source.size()));
    data.insert(data.end(), source.begin(), source.end());
    data.insert(data.end(), patch.begin(), patch.end());
    const std::string path = dir + "/" + name;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string dir = argv[1];
    const bytes src = to_bytes("ABCDEFGH");
    bytes ips = to_bytes("PATCH");
    put_be(&ips, 2, 3); put_be(&ips, 2, 2); ips.push_back('x'); ips.push_back('y');
    // A zero size marks a run record: four '*' bytes at offset 12.
    put_be(&ips, 12, 3); put_be(&ips, 0, 2); put_be(&ips, 4, 2); ips.push_back('*');
    for (char c : std::string("EOF")) ips.push_back(uint8_t(c));
    seed(dir, "ips", 0, src, ips);
    bytes ips32 = to_bytes("IPS32");
    put_be(&ips32, 9, 4); put_be(&ips32, 1, 2); ips32.push_back('z');
    for (char c : std::string("EEOF")) ips32.push_back(uint8_t(c));
    seed(dir, "ips32", 0, src, ips32);
    bps_writer w;
    w.header(src.size(), 12);
    w.source_read(4);
    w.target_read("xy");
    w.copy(2, 2, 6);
    w.copy(3, 4, -2);
    seed(dir, "bps", 0x80, src, w.finish(src, to_bytes("ABCDxyGHxyGH")));
    return 0;
}
