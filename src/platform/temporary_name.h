/* The name of the new file that a save writes before it takes the design
 * file's place: a dot, the design file's own name, a dot, random letters and
 * digits, and ".tmp", as in ".VEHICLE.TXT.k3Q9zA0bXw1e.tmp". C as well as
 * C++, so that the benchmark's floor makes its names by the same code. */
#ifndef VD_PLATFORM_TEMPORARY_NAME_H
#define VD_PLATFORM_TEMPORARY_NAME_H

#include <stddef.h>
#include <string.h>

#define VD_TEMPORARY_PREFIX "."
#define VD_TEMPORARY_SEPARATOR "."
#define VD_TEMPORARY_SUFFIX ".tmp"
#define VD_TEMPORARY_RANDOM_LENGTH 12
/* At most this many characters of the design file's name are kept. */
#define VD_TEMPORARY_BASE_LIMIT 64
/* Names tried before a save gives up on finding one nobody has taken. */
#define VD_TEMPORARY_ATTEMPTS 100

/* Copies the characters of `text` (without its NUL) to `out` at `*at`. */
static inline void vd_temporary_append(char* out, size_t* at, const char* text, size_t limit) {
  size_t i;
  for (i = 0; i < limit && text[i] != '\0'; ++i) out[(*at)++] = text[i];
}

/* Writes the name for the design file named `base` (its last component) to
 * `out`, which holds `capacity` characters, from VD_TEMPORARY_RANDOM_LENGTH
 * random bytes, and ends it with a NUL. Returns the name's length, or 0 if it
 * does not fit. */
static inline size_t vd_temporary_name(char* out, size_t capacity, const char* base,
                                       const unsigned char* random) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  size_t base_length = strlen(base);
  size_t at = 0;
  size_t i;
  if (base_length > VD_TEMPORARY_BASE_LIMIT) base_length = VD_TEMPORARY_BASE_LIMIT;
  if (sizeof VD_TEMPORARY_PREFIX + base_length + sizeof VD_TEMPORARY_SEPARATOR +
          VD_TEMPORARY_RANDOM_LENGTH + sizeof VD_TEMPORARY_SUFFIX - 2 >
      capacity)
    return 0;
  vd_temporary_append(out, &at, VD_TEMPORARY_PREFIX, sizeof VD_TEMPORARY_PREFIX);
  vd_temporary_append(out, &at, base, base_length);
  vd_temporary_append(out, &at, VD_TEMPORARY_SEPARATOR, sizeof VD_TEMPORARY_SEPARATOR);
  for (i = 0; i < VD_TEMPORARY_RANDOM_LENGTH; ++i) out[at++] = alphabet[random[i] % 62];
  vd_temporary_append(out, &at, VD_TEMPORARY_SUFFIX, sizeof VD_TEMPORARY_SUFFIX);
  out[at] = '\0';
  return at;
}

#endif
