// Stored message and account JSON from the Pod (or from a stranger's envelope): reading
// either yields a record or a ModelFormatError, never anything else; a record that was read
// writes a text that reads back to the same record and writes the same bytes again. The
// quick reader of the common message form gives nothing or exactly what the general reader
// gives.

#include "model/mail_account.h"
#include "model/message.h"
#include "model/message_text_reader.h"

#include <QByteArrayView>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

template <class Record>
void roundTrip(QByteArrayView input, const char* name)
{
    Record record;
    try {
        record = Record::fromJsonText(input);
    } catch (const corvane::ModelFormatError&) {
        return;
    }
    const QByteArray written = record.toJsonText();
    Record reread;
    try {
        reread = Record::fromJsonText(written);
    } catch (const corvane::ModelFormatError& error) {
        std::fprintf(stderr, "%s: written text does not read back: %s\n", name, error.what());
        std::abort();
    }
    require(reread == record, "record changed by a write and read");
    require(reread.toJsonText() == written, "second write differs");
}

void quickReaderAgrees(QByteArrayView input)
{
    const auto quick = corvane::message_text::readCommonForm(input);
    if (!quick)
        return;
    corvane::Message general;
    try {
        general = corvane::Message::fromJson(corvane::Json::parse(input.begin(), input.end()));
    } catch (const std::exception&) {
        require(false, "the quick reader accepted a text the general reader refuses");
    }
    require(general == *quick, "the quick reader read a different message");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    quickReaderAgrees(input);
    roundTrip<corvane::Message>(input, "Message");
    roundTrip<corvane::MailAccount>(input, "MailAccount");
    return 0;
}
