#pragma once
// The quick reader of a stored message text. nlohmann's lexer takes about 5 ns a byte (it
// keeps every character it reads for its error messages), which made reading a message's
// JSON several percent of opening an envelope. This reader takes the form our writer
// produces in one pass and gives up, returning none, on anything else: unknown or repeated
// keys, nulls, escaped surrogates, numbers other than short integers, a missing or
// unreadable required field, any syntax error. `Message::fromJsonText` then reads the text
// with the general reader, which alone decides what is refused and with which error. So
// what is accepted, refused and produced stays the general reader's.

#include "model/message.h"

#include <QByteArrayView>

#include <optional>

namespace corvane::message_text {

std::optional<Message> readCommonForm(QByteArrayView text);

} // namespace corvane::message_text
