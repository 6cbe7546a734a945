#pragma once
// Header fields of received mail turned into Unicode, from their raw text so that the
// base64 encoded-word workaround (encoded_words.h) applies before GMime decodes them.

#include "mail/mime/gmime_include.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace corvane::mime {

/// The raw value of the first field called `name` in `object`'s own header, if any.
std::optional<QByteArray> rawHeader(GMimeObject* object, const char* name);

/// The raw values of every field called `name`, in order.
std::vector<QByteArray> rawHeaders(GMimeObject* object, const char* name);

/// Unstructured text (a Subject): unfolded, encoded words decoded, trimmed.
QString decodeHeaderText(const QByteArray& rawValue);

struct Mailbox {
    QString name;     // decoded display name, may be empty
    QString address;  // the e-mail part, may be empty
};

/// Every mailbox of an address field in order, the members of groups included.
std::vector<Mailbox> decodeAddressField(const QByteArray& rawValue);

/// The part's file name: the Content-Disposition "filename" parameter, else the
/// Content-Type "name" parameter (RFC 2231 and encoded words decoded); empty if neither.
QString decodedFileName(GMimeObject* part);

} // namespace corvane::mime
