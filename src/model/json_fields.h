#pragma once
// Typed reading of one JSON object for the model's records, over either nlohmann JSON
// flavour (stored text is parsed into the std::map flavour, whose key lookup stays fast on
// hostile input; callers hand us the ordered flavour). Every failure is a ModelFormatError
// that names the record and key, never the value: values may be passwords or mail text.

#include "model/date_time.h"
#include "model/model_error.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace corvane::json_fields {

/// The std::map flavour used for parsing stored text.
using ParsedJson = nlohmann::json;

inline QString toQString(const std::string& utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

inline std::string toStdString(const QString& text)
{
    return text.toStdString();
}

/// Compact JSON, UTF-8; bytes that are not UTF-8 become U+FFFD instead of throwing.
template <class J>
std::string dumpCompact(const J& json)
{
    return json.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

/// Parses stored text. Only the byte offset goes into the error: the text may hold secrets.
/// Parse into `ParsedJson` unless the key order of nested maps must survive.
template <class J = ParsedJson>
J parseText(QByteArrayView text, const char* record)
{
    try {
        return J::parse(text.begin(), text.end());
    } catch (const nlohmann::json::parse_error& error) {
        throw ModelFormatError(std::string(record) + ": invalid JSON text at byte " + std::to_string(error.byte));
    } catch (const nlohmann::json::exception&) {  // e.g. a number too large for a double
        throw ModelFormatError(std::string(record) + ": invalid JSON text");
    }
}

[[noreturn]] inline void fail(const char* record, const char* key, const char* problem)
{
    throw ModelFormatError(std::string(record) + ": \"" + key + "\" " + problem);
}

template <class J>
class Fields {
public:
    Fields(const J& json, const char* record) : m_json(json), m_record(record)
    {
        if (!json.is_object())
            throw ModelFormatError(std::string(record) + ": not a JSON object");
    }

    /// The value under `key`, or none when it is missing or null.
    const J* find(const char* key) const
    {
        const auto it = m_json.find(key);
        if (it == m_json.end() || it->is_null())
            return nullptr;
        return &*it;
    }

    QString requiredText(const char* key) const
    {
        const auto it = m_json.find(key);
        if (it == m_json.end())
            fail(m_record, key, "is missing");
        if (!it->is_string())
            fail(m_record, key, "must be text");
        return toQString(it->template get_ref<const std::string&>());
    }

    std::optional<QString> optionalText(const char* key) const
    {
        const J* value = find(key);
        if (!value)
            return std::nullopt;
        if (!value->is_string())
            fail(m_record, key, "must be text");
        return toQString(value->template get_ref<const std::string&>());
    }

    qint64 requiredInteger(const char* key) const
    {
        const auto it = m_json.find(key);
        if (it == m_json.end())
            fail(m_record, key, "is missing");
        return integer(key, *it);
    }

    std::optional<qint64> optionalInteger(const char* key) const
    {
        const J* value = find(key);
        if (!value)
            return std::nullopt;
        return integer(key, *value);
    }

    std::optional<bool> optionalBool(const char* key) const
    {
        const J* value = find(key);
        if (!value)
            return std::nullopt;
        if (!value->is_boolean())
            fail(m_record, key, "must be true or false");
        return value->template get<bool>();
    }

    DateTime requiredDate(const char* key) const
    {
        const QString text = requiredText(key);
        return date(key, text);
    }

    std::optional<DateTime> optionalDate(const char* key) const
    {
        const auto text = optionalText(key);
        if (!text)
            return std::nullopt;
        return date(key, *text);
    }

    /// A list of texts, a single text (a list of one) or nothing (an empty list).
    QStringList textList(const char* key) const
    {
        const J* value = find(key);
        if (!value)
            return {};
        if (value->is_string())
            return {toQString(value->template get_ref<const std::string&>())};
        if (!value->is_array())
            fail(m_record, key, "must be a list of texts or a text");
        QStringList list;
        list.reserve(static_cast<qsizetype>(value->size()));
        for (const J& element : *value) {
            if (!element.is_string())
                fail(m_record, key, "must be a list of texts or a text");
            list.append(toQString(element.template get_ref<const std::string&>()));
        }
        return list;
    }

    /// The value under `key` when it is a list; none when missing or null.
    const J* optionalArray(const char* key) const
    {
        const J* value = find(key);
        if (value && !value->is_array())
            fail(m_record, key, "must be a list");
        return value;
    }

    const J& requiredObject(const char* key) const
    {
        const auto it = m_json.find(key);
        if (it == m_json.end())
            fail(m_record, key, "is missing");
        if (!it->is_object())
            fail(m_record, key, "must be an object");
        return *it;
    }

    const J* optionalObject(const char* key) const
    {
        const J* value = find(key);
        if (value && !value->is_object())
            fail(m_record, key, "must be an object");
        return value;
    }

    /// The text under `key`, or none when missing, null or not text (for enums stored by name).
    std::optional<std::string> lenientName(const char* key) const
    {
        const J* value = find(key);
        if (!value || !value->is_string())
            return std::nullopt;
        return value->template get<std::string>();
    }

private:
    qint64 integer(const char* key, const J& value) const
    {
        if (value.is_number_unsigned()) {
            const auto number = value.template get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
                fail(m_record, key, "is out of range");
            return static_cast<qint64>(number);
        }
        if (!value.is_number_integer())
            fail(m_record, key, "must be an integer");
        return value.template get<std::int64_t>();
    }

    DateTime date(const char* key, const QString& text) const
    {
        auto parsed = DateTime::parseIso8601(text);
        if (!parsed)
            fail(m_record, key, "must be an ISO 8601 date");
        return *parsed;
    }

    const J& m_json;
    const char* m_record;
};

} // namespace corvane::json_fields
