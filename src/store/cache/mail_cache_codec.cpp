#include "store/cache/mail_cache_codec.h"

#include "model/model_error.h"
#include "store/envelope/aes_gcm.h"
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

} // namespace

QByteArray mailCachePlainText(const MessagesByFile& messages, int version)
{
    // Written piece by piece: building one JSON object with thousands of keys in an
    // ordered map costs quadratic time.
    std::string out = "{\"version\":" + std::to_string(version) + ",\"messages\":{";
    bool first = true;
    for (const auto& [file, message] : messages) {
        if (!first)
            out += ',';
        first = false;
        out += dumpCompact(Json(file.toStdString()));
        out += ':';
        out += dumpCompact(message.toJson());
    }
    out += "}}";
    return QByteArray::fromStdString(out);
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

QString sealMailCacheValue(QByteArrayView plain, const QByteArray& key)
{
    const QByteArray nonce = randomBytes(kAesGcmNonceSize);
    AesGcm gcm;
    const QByteArray sealed = gcm.seal(key, nonce, plain);
    Json outer = Json::object();
    outer["iv"] = nonce.toBase64().toStdString();
    outer["data"] = sealed.toBase64().toStdString();
    return QString::fromStdString(dumpCompact(outer));
}

QString encodeMailCacheValue(const MessagesByFile& messages, const QByteArray& key)
{
    return sealMailCacheValue(mailCachePlainText(messages), key);
}

MessagesByFile decodeMailCacheValue(const QString& stored, const QByteArray& key)
{
    const QByteArray text = stored.toUtf8();
    const Json outer = parseJson(text, "stored value", nullptr);
    if (!outer.is_object())
        throw MailCryptoError("stored value is not a JSON object");
    const QByteArray nonce = base64Member(outer, "iv");
    const QByteArray sealed = base64Member(outer, "data");
    if (nonce.isEmpty())
        throw MailCryptoError("stored \"iv\" is empty");
    AesGcm gcm;
    return parseMailCachePlainText(gcm.open(key, nonce, sealed));
}

} // namespace corvane::store
