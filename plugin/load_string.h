// Loading the effect's texts from the module's string table.
#pragma once

#include <cstdint>

// Copies string `id` into buffer (bufferSize bytes), cut to fit and always
// NUL-terminated, like the platform's LoadStringA. On Windows this is
// LoadStringA on the module's own string table, converted to the ANSI code
// page; elsewhere the same texts come in UTF-8 and are never cut inside a
// character.
void LoadEffectString(uint32_t id, char* buffer, int32_t bufferSize);
