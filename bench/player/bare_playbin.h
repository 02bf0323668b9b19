#ifndef BARE_PLAYBIN_H
#define BARE_PLAYBIN_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A bare playbin with the given audio sink description, video switched off. */
typedef struct BarePlaybin BarePlaybin;

BarePlaybin* bare_playbin_new(const char* sink_description);
void bare_playbin_free(BarePlaybin* player);
/* Milliseconds from setting the source to the pipeline's PLAYING state; the
 * pipeline is set back to NULL afterwards. Negative on failure. */
double bare_playbin_uri_ms(BarePlaybin* player, const char* uri);
double bare_playbin_memory_ms(BarePlaybin* player, const char* data, size_t size);

#ifdef __cplusplus
}
#endif

#endif
