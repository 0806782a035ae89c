// launcher_net.h - netplay port helpers (address texts, a free UDP port) and
// the moderation list kept in moderation.ini, keyed by the lobby server's
// account id. The list is process-wide, at most 512 entries.
#pragma once

#include <cstddef>
#include <cstdint>

struct ModerationEntry {
    char account_id[40];
    char label[64];   // a readable name only, never matched
    int32_t kind;     // 1 ignored, 2 blocked
};

int port_from_address(const char* text);                          // 7777 unless a port 1..65535 follows the last ':'
int address_with_port(char* text, size_t size, int port);         // 0 when it fit, -1 otherwise
int udp_find_free_port(int start, int tries);                     // -1 when none
int udp_port_free(int port);
int udp_local_bind_address(char* out, size_t size);               // "0.0.0.0:%d" from 7778

void moderation_load(const char* folder);                         // "%s/moderation.ini"; null or "" is "."
int moderation_save();                                            // 0 written, -1 never loaded or not writable
void moderation_set(const char* account_id, const char* label, int kind);   // kind 0 removes
int moderation_count();
int moderation_get(int index, char* id, size_t id_size, char* label, size_t label_size, int* kind);
const ModerationEntry* moderation_find(const char* account_id);
int moderation_kind(const char* account_id);
int moderation_is_listed(const char* account_id);
int moderation_is_blocked(const char* account_id);
int moderation_blocked_list(char* out, size_t size);              // the length the whole list needs
