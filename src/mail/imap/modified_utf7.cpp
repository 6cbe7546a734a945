/*
 * Converts mailbox names between QString and the form IMAP sends. The encoder collects
 * neighbouring characters outside printable ASCII into one run and writes it as a single block,
 * while the decoder scans for '&' and turns each block back into UTF-16 units.
 */
#include "mail/imap/modified_utf7.h"

namespace corvane {

namespace {

// Writes each UTF-16 unit high byte first, so "é" (U+00E9) becomes 00 E9 and then "AOk", and the
// name is "&AOk-". Surrogate pairs need no special care, as both halves are plain units of the
// same run.
QByteArray toModifiedBase64(const QString& run)
{
    QByteArray utf16;
    for (const QChar c : run) {
        utf16.append(static_cast<char>(c.unicode() >> 8));
        utf16.append(static_cast<char>(c.unicode() & 0xff));
    }
    QByteArray b64 = utf16.toBase64(QByteArray::OmitTrailingEquals);
    b64.replace('/', ',');
    return b64;
}

} // namespace

QByteArray encodeModifiedUtf7(const QString& name)
{
    QByteArray out;
    QString run;
    auto flush = [&] {
        if (run.isEmpty())
            return;
        out += '&' + toModifiedBase64(run) + '-';
        run.clear();
    };
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u <= 0x7e) {
            // The pending run must be written before the ASCII character, or the order of the name
            // would change.
            flush();
            if (u == '&')
                out += "&-";
            else
                out += static_cast<char>(u);
        } else {
            run.append(c);
        }
    }
    flush();
    return out;
}

QString decodeModifiedUtf7(QByteArrayView encoded)
{
    QString out;
    qsizetype i = 0;
    while (i < encoded.size()) {
        const char c = encoded[i];
        if (c != '&') {
            out.append(QChar::fromLatin1(c));
            ++i;
            continue;
        }
        const qsizetype end = encoded.indexOf('-', i + 1);
        // Without a closing '-' the rest is taken over as it stands, '&' included.
        if (end < 0) {
            out.append(QString::fromLatin1(encoded.sliced(i)));
            break;
        }
        if (end == i + 1) {
            out.append(QLatin1Char('&'));
            i = end + 1;
            continue;
        }
        QByteArray b64 = encoded.sliced(i + 1, end - i - 1).toByteArray();
        b64.replace(',', '/');
        const auto decoded = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
        // An odd byte count would leave half a UTF-16 unit: "&AA-" decodes to one byte and is
        // therefore kept as text.
        if (!decoded || decoded.decoded.size() % 2 != 0) {
            out.append(QString::fromLatin1(encoded.sliced(i, end - i + 1)));
        } else {
            // The unsigned casts stop a byte such as E9 from being sign-extended and overwriting
            // the high half.
            for (qsizetype k = 0; k + 1 < decoded.decoded.size(); k += 2)
                out.append(QChar(static_cast<char16_t>((static_cast<unsigned char>(decoded.decoded[k]) << 8)
                                                       | static_cast<unsigned char>(decoded.decoded[k + 1]))));
        }
        i = end + 1;
    }
    return out;
}

} // namespace corvane
