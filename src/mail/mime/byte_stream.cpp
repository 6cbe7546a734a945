/*
 * Implements a GObject subclass of GMimeStream whose reads come from a shared, reference-counted
 * byte source. Positions and bounds are absolute offsets into the source's bytes, also in
 * substreams, so a substream needs just its own bounds and another reference to the source. The
 * class initialiser installs the functions below as GMime's virtual methods, and setting the
 * source's stop flag affects the stream and its substreams alike.
 */
#include "mail/mime/byte_stream.h"

#include <algorithm>
#include <cstring>

// GObject type boilerplate: C naming is what the type system macros expect.
struct CorvaneByteStream {
    // Must stay the first member: the casts between GMimeStream and this type rely on both having
    // the same address.
    GMimeStream parent;
    // A pointer to the shared pointer, because GObject allocates the instance as raw memory and
    // runs no C++ constructors or destructors on it.
    std::shared_ptr<corvane::mime::ByteStreamSource>* source;
};

struct CorvaneByteStreamClass {
    GMimeStreamClass parent_class;
};

G_DEFINE_TYPE(CorvaneByteStream, corvane_byte_stream, GMIME_TYPE_STREAM)

namespace {

CorvaneByteStream* self(GMimeStream* stream)
{
    return reinterpret_cast<CorvaneByteStream*>(stream);
}

corvane::mime::ByteStreamSource& sourceOf(GMimeStream* stream)
{
    return **self(stream)->source;
}

// A bound_end of -1 means no upper bound. With 100 bytes, a bound_end of 40 gives 40 and one of
// 150 is cut to 100, which keeps reads inside the array.
gint64 endOf(GMimeStream* stream)
{
    const gint64 size = sourceOf(stream).bytes.size();
    return stream->bound_end == -1 ? size : std::min(stream->bound_end, size);
}

ssize_t streamRead(GMimeStream* stream, char* buffer, size_t length)
{
    const corvane::mime::ByteStreamSource& source = sourceOf(stream);
    if (source.stopped)
        return 0;
    // With bounds 10 to 30 and the position at 25, 5 bytes are available, so a request for 16
    // copies 5 and leaves the position at 30.
    const gint64 available = endOf(stream) - stream->position;
    if (available <= 0)
        return 0;
    const gint64 count = std::min<gint64>(available, gint64(length));
    std::memcpy(buffer, source.bytes.constData() + stream->position, size_t(count));
    stream->position += count;
    return ssize_t(count);
}

ssize_t streamWrite(GMimeStream*, const char*, size_t)
{
    // The bytes are shared with other streams, so writing is refused with GMime's error value.
    return -1;
}

int streamNoop(GMimeStream*)
{
    return 0;
}

gboolean streamEos(GMimeStream* stream)
{
    return sourceOf(stream).stopped || stream->position >= endOf(stream);
}

int streamReset(GMimeStream* stream)
{
    stream->position = stream->bound_start;
    return 0;
}

// SET counts from bound_start, not from zero: with bounds 10 to 30, SET 5 goes to 15 and END -5 to
// 25. SET 20 lands on the end and is allowed, while SET 21 returns -1 and leaves the position
// alone.
gint64 streamSeek(GMimeStream* stream, gint64 offset, GMimeSeekWhence whence)
{
    gint64 target = 0;
    switch (whence) {
    case GMIME_STREAM_SEEK_SET:
        target = stream->bound_start + offset;
        break;
    case GMIME_STREAM_SEEK_CUR:
        target = stream->position + offset;
        break;
    case GMIME_STREAM_SEEK_END:
        target = endOf(stream) + offset;
        break;
    }
    if (target < stream->bound_start || target > endOf(stream))
        return -1;
    stream->position = target;
    return target;
}

gint64 streamTell(GMimeStream* stream)
{
    return stream->position;
}

gint64 streamLength(GMimeStream* stream)
{
    return endOf(stream) - stream->bound_start;
}

GMimeStream* streamSubstream(GMimeStream* stream, gint64 start, gint64 end)
{
    auto* sub = static_cast<CorvaneByteStream*>(g_object_new(corvane_byte_stream_get_type(), nullptr));
    // Copies the shared pointer, so the source outlives the parent stream for as long as the
    // substream needs it.
    sub->source = new std::shared_ptr<corvane::mime::ByteStreamSource>(*self(stream)->source);
    g_mime_stream_construct(&sub->parent, start, end);
    return &sub->parent;
}

void streamFinalize(GObject* object)
{
    // Drops this stream's reference to the source; the parent class's finalize must follow, as it
    // releases what GMime and GObject hold.
    delete reinterpret_cast<CorvaneByteStream*>(object)->source;
    G_OBJECT_CLASS(corvane_byte_stream_parent_class)->finalize(object);
}

} // namespace

static void corvane_byte_stream_init(CorvaneByteStream* stream)
{
    // Until a creating function sets the source the pointer is null, which the delete in
    // streamFinalize accepts.
    stream->source = nullptr;
}

static void corvane_byte_stream_class_init(CorvaneByteStreamClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = streamFinalize;
    GMimeStreamClass* streamClass = &klass->parent_class;
    streamClass->read = streamRead;
    streamClass->write = streamWrite;
    streamClass->flush = streamNoop;
    streamClass->close = streamNoop;
    streamClass->eos = streamEos;
    streamClass->reset = streamReset;
    streamClass->seek = streamSeek;
    streamClass->tell = streamTell;
    streamClass->length = streamLength;
    streamClass->substream = streamSubstream;
}

namespace corvane::mime {

// The caller owns the returned reference and releases it with g_object_unref. The end of -1 leaves
// the stream open up to the last byte.
GMimeStream* newByteStream(std::shared_ptr<ByteStreamSource> source)
{
    auto* stream = static_cast<CorvaneByteStream*>(g_object_new(corvane_byte_stream_get_type(), nullptr));
    stream->source = new std::shared_ptr<ByteStreamSource>(std::move(source));
    g_mime_stream_construct(&stream->parent, 0, -1);
    return &stream->parent;
}

// Ignores the read position and the stop flag. The view borrows the source's memory, so it must
// not be used after the source is gone or its bytes have changed.
std::optional<QByteArrayView> byteStreamContents(GMimeStream* stream)
{
    if (!G_TYPE_CHECK_INSTANCE_TYPE(stream, corvane_byte_stream_get_type()))
        return std::nullopt;
    const gint64 start = std::max<gint64>(stream->bound_start, 0);
    const gint64 end = endOf(stream);
    // Happens when a substream starts beyond the last byte, since endOf cuts the end but not the
    // start.
    if (end < start)
        return QByteArrayView();
    return QByteArrayView(sourceOf(stream).bytes.constData() + start, qsizetype(end - start));
}

} // namespace corvane::mime
