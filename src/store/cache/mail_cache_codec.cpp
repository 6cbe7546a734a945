#include "store/cache/mail_cache_codec.h"

#include "crypto/aes.h"
#include "crypto/secure_random.h"
#include "model/model_error.h"
#include "store/envelope/mail_crypto_error.h"

#include <string>
#include <utility>
#include <vector>

namespace corvane::store {
namespace {

std::string dumpCompact(const Json& json)
{
    return json.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

QByteArray base64Member(const Json& outer, const char* name)
{
    const auto it = outer.find(name);
    if (it == outer.end() || !it->is_string())
        throw MailCryptoError(std::string("stored value has no \"") + name + "\" text");
    const auto& text = it->get_ref<const std::string&>();
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw MailCryptoError(std::string("stored \"") + name + "\" is not base64");
    return std::move(decoded.decoded);
}

/// Parse errors name the byte offset only: nlohmann's own text quotes the input, which
/// here is mail.
Json parseJson(QByteArrayView text, const char* what, const Json::parser_callback_t& callback)
{
    try {
        return Json::parse(text.begin(), text.end(), callback);
    } catch (const nlohmann::json::parse_error& error) {
        throw ModelFormatError(std::string(what) + ": invalid JSON text at byte " + std::to_string(error.byte));
    }
}

void appendText(QByteArray& out, const std::string& text)
{
    out.append(text.data(), static_cast<qsizetype>(text.size()));
}

// Room for the whole text at once, so that growing never copies the folder's text: at
// most 3 UTF-8 bytes per UTF-16 unit of the long fields, plus the short ones and JSON
// syntax. Room never written is never touched, so overestimating costs no memory.
qsizetype plainTextCapacity(const MessagesByFile& messages)
{
    qsizetype capacity = 64;
    for (const auto& [file, message] : messages) {
        qsizetype units = file.size() + message.subject.size() + message.body.size() + message.from.size();
        for (const QString& address : message.to)
            units += address.size() + 4;
        for (const QString& address : message.cc)
            units += address.size() + 4;
        capacity += 3 * units + 512 + 256 * message.attachments.size();
    }
    return capacity;
}

struct Sealed {
    QByteArray nonce;
    QByteArray data;  // ciphertext and tag
};

Sealed seal(QByteArray plain, const QByteArray& key)
{
    return withMailCryptoErrors([&] {
        Sealed sealed{crypto::secureRandomBytes(crypto::kAesGcmNonceSize), {}};
        crypto::AesGcm gcm;
        sealed.data = gcm.sealInPlace(key, sealed.nonce, std::move(plain));
        return sealed;
    });
}

// The ciphertext and tag, then the IV: appended where the plain text had room reserved,
// so the folder's bytes are never copied.
QByteArray storedValueBytes(Sealed sealed)
{
    QByteArray value = std::move(sealed.data);
    value.append(sealed.nonce);
    return value;
}

// The text form of earlier versions: {"iv": base64, "data": base64}.
MessagesByFile decodeStoredText(const QString& stored, const QByteArray& key)
{
    const QByteArray text = stored.toUtf8();
    const Json outer = parseJson(text, "stored value", nullptr);
    if (!outer.is_object())
        throw MailCryptoError("stored value is not a JSON object");
    const QByteArray nonce = base64Member(outer, "iv");
    const QByteArray sealed = base64Member(outer, "data");
    if (nonce.isEmpty())
        throw MailCryptoError("stored \"iv\" is empty");
    const QByteArray plain = withMailCryptoErrors([&] { return crypto::AesGcm().open(key, nonce, sealed); });
    return parseMailCachePlainText(plain);
}

} // namespace

QByteArray mailCachePlainText(const MessagesByFile& messages, int version)
{
    // Written piece by piece straight into the bytes handed out: building one JSON object
    // with thousands of keys in an ordered map costs quadratic time, and a second buffer
    // would cost the whole folder's size again.
    QByteArray out;
    out.reserve(plainTextCapacity(messages));
    out += "{\"version\":" + QByteArray::number(version) + ",\"messages\":{";
    bool first = true;
    for (const auto& [file, message] : messages) {
        if (!first)
            out += ',';
        first = false;
        appendText(out, dumpCompact(Json(file.toStdString())));
        out += ':';
        appendText(out, dumpCompact(message.toJson()));
    }
    out += "}}";
    return out;
}

MessagesByFile parseMailCachePlainText(QByteArrayView plain)
{
    // Each message object is taken out of the tree as soon as it is parsed (and dropped
    // from "messages"), which keeps the file order and avoids the ordered map's quadratic
    // inserts for large folders.
    std::vector<std::pair<std::string, Json>> entries;
    std::string file;
    bool lastTopKeyIsMessages = false;
    bool insideMessages = false;
    bool entryNotObject = false;
    const Json::parser_callback_t collect = [&](int depth, Json::parse_event_t event, Json& parsed) {
        using Event = Json::parse_event_t;
        if (depth == 1) {
            if (event == Event::key)
                lastTopKeyIsMessages = parsed.is_string() && parsed.get_ref<const std::string&>() == "messages";
            else if (event == Event::object_start)
                insideMessages = lastTopKeyIsMessages;
            else if (event == Event::object_end)
                insideMessages = false;
            return true;
        }
        if (depth != 2 || !insideMessages)
            return true;
        switch (event) {
        case Event::key:
            file = parsed.get<std::string>();
            return true;
        case Event::object_end:
            entries.emplace_back(std::move(file), std::move(parsed));
            return false;
        case Event::value:
        case Event::array_end:
            entryNotObject = true;
            return false;
        default:
            return true;
        }
    };
    const Json top = parseJson(plain, "mail cache", collect);
    if (!top.is_object())
        throw ModelFormatError("mail cache: not a JSON object");
    const auto version = top.find("version");
    if (version == top.end() || !version->is_number_integer() || version->get<long long>() != kMailCacheVersion)
        return {};
    if (entryNotObject)
        throw ModelFormatError("mail cache: a cached message is not a JSON object");
    MessagesByFile messages;
    for (auto& [name, json] : entries) {
        const QString fileName = QString::fromStdString(name);
        messages.insert(fileName, Message::fromJson(json).withSourceFile(fileName));
    }
    return messages;
}

QByteArray sealMailCacheValue(QByteArrayView plain, const QByteArray& key)
{
    return storedValueBytes(seal(plain.toByteArray(), key));
}

QByteArray encodeMailCacheValue(const MessagesByFile& messages, const QByteArray& key)
{
    // Encrypted where it is, so the folder's plain text and its ciphertext are never held both.
    return storedValueBytes(seal(mailCachePlainText(messages), key));
}

MessagesByFile decodeMailCacheValue(const QVariant& stored, const QByteArray& key)
{
    if (stored.typeId() == QMetaType::QString)
        return decodeStoredText(stored.toString(), key);
    if (stored.typeId() != QMetaType::QByteArray)
        throw MailCryptoError("stored value is neither bytes nor text");
    const QByteArray value = stored.toByteArray();
    if (value.size() < crypto::kAesGcmNonceSize + crypto::kAesGcmTagSize)
        throw MailCryptoError("stored value is too short");
    const qsizetype sealedSize = value.size() - crypto::kAesGcmNonceSize;
    const QByteArray plain = withMailCryptoErrors([&] {
        return crypto::AesGcm().open(key, QByteArrayView(value).sliced(sealedSize), QByteArrayView(value).first(sealedSize));
    });
    return parseMailCachePlainText(plain);
}

} // namespace corvane::store
