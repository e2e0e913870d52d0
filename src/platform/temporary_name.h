/* The name of a file of a save's own beside the design file: a prefix, the
 * design file's own name (at most VD_TEMPORARY_BASE_LIMIT characters of it),
 * a separator, random letters and digits, and a suffix, as in
 * ".VEHICLE.TXT.k3Q9zA0bXw1e.tmp". C as well as C++, so that the benchmark's
 * floor makes its names by the same code. */
#ifndef VD_PLATFORM_TEMPORARY_NAME_H
#define VD_PLATFORM_TEMPORARY_NAME_H

#include <stddef.h>
#include <string.h>

#define VD_TEMPORARY_PREFIX "."
#define VD_TEMPORARY_SEPARATOR "."
#define VD_TEMPORARY_SUFFIX ".tmp"
#define VD_TEMPORARY_RANDOM_LENGTH 12
#define VD_TEMPORARY_BASE_LIMIT 64
/* Names tried before a save gives up on finding one nobody has taken. */
#define VD_TEMPORARY_ATTEMPTS 100

/* Writes the name for the design file named `base` to `out`, which holds
 * `capacity` characters, from VD_TEMPORARY_RANDOM_LENGTH random bytes, and
 * ends it with a NUL. Returns the name's length, or 0 if it does not fit. */
static inline size_t vd_temporary_name(char* out, size_t capacity, const char* base,
                                       const unsigned char* random) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  size_t base_length = strlen(base);
  size_t at = 0;
  size_t i;
  if (base_length > VD_TEMPORARY_BASE_LIMIT) base_length = VD_TEMPORARY_BASE_LIMIT;
  if (sizeof VD_TEMPORARY_PREFIX VD_TEMPORARY_SEPARATOR VD_TEMPORARY_SUFFIX + base_length +
          VD_TEMPORARY_RANDOM_LENGTH >
      capacity)
    return 0;
  memcpy(out, VD_TEMPORARY_PREFIX, sizeof VD_TEMPORARY_PREFIX - 1);
  at = sizeof VD_TEMPORARY_PREFIX - 1;
  for (i = 0; i < base_length; ++i) out[at++] = base[i];
  memcpy(out + at, VD_TEMPORARY_SEPARATOR, sizeof VD_TEMPORARY_SEPARATOR - 1);
  at += sizeof VD_TEMPORARY_SEPARATOR - 1;
  for (i = 0; i < VD_TEMPORARY_RANDOM_LENGTH; ++i) out[at++] = alphabet[random[i] % 62];
  memcpy(out + at, VD_TEMPORARY_SUFFIX, sizeof VD_TEMPORARY_SUFFIX);
  return at + sizeof VD_TEMPORARY_SUFFIX - 1;
}

#endif
