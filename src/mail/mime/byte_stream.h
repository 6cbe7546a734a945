#pragma once
// A read-only GMime stream over a QByteArray that shares the bytes instead of copying
// them (GMime's own memory stream copies its buffer), and that can be stopped: once
// stopped it reports end of stream, which makes a running parse wind down at once.

#include "mail/mime/gmime_include.h"

#include <QByteArray>

#include <memory>
#include <optional>

namespace corvane::mime {

struct ByteStreamSource {
    QByteArray bytes;
    bool stopped = false;
};

/// A new stream over all of `source`'s bytes. Substreams share the same source.
GMimeStream* newByteStream(std::shared_ptr<ByteStreamSource> source);

/// The bytes `stream` covers when it is one of ours (a parsed part's content is a
/// substream of the message's stream), so they can be read in place; none otherwise.
std::optional<QByteArrayView> byteStreamContents(GMimeStream* stream);

} // namespace corvane::mime
