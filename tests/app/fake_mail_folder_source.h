#pragma once
// Folders held in memory for the main screen's tests, with scripted failures.

#include "app/mailview/mail_folder_source.h"

#include <QHash>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace corvane::test {

class FakeMailFolderSource final : public MailFolderSource {
public:
    QHash<QString, std::vector<Message>> folders;
    QHash<QString, QString> failures; // folder id -> error text
    QStringList listed;
    QStringList pulled;
    std::optional<QString> pullFailure;
    int cacheClears = 0;
    bool clearFails = false;

    QCoro::Task<std::vector<Message>> listFolder(QString folderId) override
    {
        listed << folderId;
        if (failures.contains(folderId))
            throw std::runtime_error(failures.value(folderId).toStdString());
        co_return folders.value(folderId);
    }

    QCoro::Task<void> pullNewMail(QString folderId) override
    {
        pulled << folderId;
        if (pullFailure)
            throw std::runtime_error(pullFailure->toStdString());
        co_return;
    }

    QCoro::Task<void> clearLocalCaches() override
    {
        ++cacheClears;
        if (clearFails)
            throw std::runtime_error("cache folder is read-only");
        co_return;
    }
};

} // namespace corvane::test
