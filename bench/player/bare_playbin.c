/* The reference for the wrapper's start-up: playbin driven directly, with an
 * appsrc fed from memory for the device case. */
#include "bare_playbin.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <string.h>

/* Holds the playbin and the in-memory body with its read position. A pointer to it is the user
   data of the source-setup, need-data and seek-data callbacks. bare_playbin_memory_ms sets data,
   size and offset before each run, and the struct never frees data. */
struct BarePlaybin
{
    GstElement* playbin;
    const char* data;
    size_t size;
    size_t offset;
};

/* Copies the next chunk from memory into a new buffer and pushes it, ending the stream once offset
   reaches size. A request of 0 or over 4 MiB becomes 64 KiB, then it is cut to what is left. For
   example, the 16044-byte WAV read from offset 0 with a request of 0 goes out as one 16044-byte
   buffer, and the next call sends end-of-stream. */
static void need_data(GstElement* src, guint length, gpointer user)
{
    BarePlaybin* p = user;
    if (p->offset >= p->size) {
        gst_app_src_end_of_stream(GST_APP_SRC(src));
        return;
    }
    if (length == 0 || length > 4 * 1024 * 1024)
        length = 64 * 1024;
    if (length > p->size - p->offset)
        length = (guint)(p->size - p->offset);
    GstBuffer* buffer = gst_buffer_new_allocate(NULL, length, NULL);
    gst_buffer_fill(buffer, 0, p->data + p->offset, length);
    p->offset += length;
    /* The appsrc takes ownership of the buffer, so it is not unreffed here. */
    gst_app_src_push_buffer(GST_APP_SRC(src), buffer);
}

/* Any offset up to and including size is accepted; at size the next need-data ends the stream. A
   larger offset fails the seek. */
static gboolean seek_data(GstElement* src, guint64 offset, gpointer user)
{
    BarePlaybin* p = user;
    (void)src;
    if (offset > p->size)
        return FALSE;
    p->offset = (size_t)offset;
    return TRUE;
}

/* Configures only an appsrc, so the file case keeps playbin's own source. The known size and the
   seekable type let demuxers seek in bytes through seek_data. */
static void source_setup(GstElement* playbin, GstElement* source, gpointer user)
{
    BarePlaybin* p = user;
    (void)playbin;
    if (!GST_IS_APP_SRC(source))
        return;
    gst_app_src_set_size(GST_APP_SRC(source), (gint64)p->size);
    gst_app_src_set_stream_type(GST_APP_SRC(source), GST_APP_STREAM_TYPE_SEEKABLE);
    g_object_set(source, "format", GST_FORMAT_BYTES, NULL);
    g_signal_connect(source, "need-data", G_CALLBACK(need_data), p);
    g_signal_connect(source, "seek-data", G_CALLBACK(seek_data), p);
}

BarePlaybin* bare_playbin_new(const char* sink_description)
{
    gst_init(NULL, NULL);
    BarePlaybin* p = g_new0(BarePlaybin, 1);
    p->playbin = gst_element_factory_make("playbin", NULL);
    guint flags = 0;
    g_object_get(p->playbin, "flags", &flags, NULL);
    /* Clears the lowest flag bit and keeps the other flags as playbin set them. */
    g_object_set(p->playbin, "flags", flags & ~1u, NULL);
    /* TRUE ghosts the unlinked pads, so the parsed bin can serve as a single audio sink. */
    GstElement* sink = gst_parse_bin_from_description(sink_description, TRUE, NULL);
    g_object_set(p->playbin, "audio-sink", sink, NULL);
    g_signal_connect(p->playbin, "source-setup", G_CALLBACK(source_setup), p);
    return p;
}

/* The pipeline goes to NULL before the last unref; the memory body belongs to the caller. */
void bare_playbin_free(BarePlaybin* p)
{
    gst_element_set_state(p->playbin, GST_STATE_NULL);
    gst_object_unref(p->playbin);
    g_free(p);
}

/* Timing starts before the URI is set. Only the playbin's own change to PLAYING ends the wait;
   state changes of child elements are skipped. An error, or 30 s without a matching message,
   leaves -1. The pipeline returns to NULL in every case, so the next run starts cold. */
static double play_until_playing(BarePlaybin* p, const char* uri)
{
    gint64 start = g_get_monotonic_time();
    g_object_set(p->playbin, "uri", uri, NULL);
    gst_element_set_state(p->playbin, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(p->playbin);
    double result = -1;
    for (;;) {
        GstMessage* msg = gst_bus_timed_pop_filtered(
            bus, 30 * GST_SECOND, (GstMessageType)(GST_MESSAGE_STATE_CHANGED | GST_MESSAGE_ERROR));
        if (!msg)
            break;
        if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
            gst_message_unref(msg);
            break;
        }
        GstState old_state, new_state;
        gst_message_parse_state_changed(msg, &old_state, &new_state, NULL);
        int done = GST_MESSAGE_SRC(msg) == GST_OBJECT(p->playbin) && new_state == GST_STATE_PLAYING;
        gst_message_unref(msg);
        if (done) {
            /* Microseconds to milliseconds, e.g. 12500 µs gives 12.5 ms. */
            result = (double)(g_get_monotonic_time() - start) / 1000.0;
            break;
        }
    }
    gst_object_unref(bus);
    gst_element_set_state(p->playbin, GST_STATE_NULL);
    return result;
}

double bare_playbin_uri_ms(BarePlaybin* p, const char* uri)
{
    return play_until_playing(p, uri);
}

/* The offset is reset so each run reads from byte 0; data must stay valid until this returns. */
double bare_playbin_memory_ms(BarePlaybin* p, const char* data, size_t size)
{
    p->data = data;
    p->size = size;
    p->offset = 0;
    return play_until_playing(p, "appsrc://");
}
