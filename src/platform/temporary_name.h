/* The name of a file of a save's own beside the design file, as
 * ".VEHICLE.TXT.k3Q9zA0bXw1e.tmp" (at most VD_TEMPORARY_BASE_LIMIT characters
 * of the design file's name). C as well as C++, so that the benchmark's floor
 * makes its names by the same code. */
#ifndef VD_PLATFORM_TEMPORARY_NAME_H
#define VD_PLATFORM_TEMPORARY_NAME_H

#include <stddef.h>
#include <stdio.h>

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
  char letters[VD_TEMPORARY_RANDOM_LENGTH + 1];
  size_t i;
  int length;
  for (i = 0; i < VD_TEMPORARY_RANDOM_LENGTH; ++i) letters[i] = alphabet[random[i] % 62];
  letters[VD_TEMPORARY_RANDOM_LENGTH] = '\0';
  length = snprintf(out, capacity,
                    VD_TEMPORARY_PREFIX "%.*s" VD_TEMPORARY_SEPARATOR "%s" VD_TEMPORARY_SUFFIX,
                    VD_TEMPORARY_BASE_LIMIT, base, letters);
  return length > 0 && (size_t)length < capacity ? (size_t)length : 0;
}

#endif
