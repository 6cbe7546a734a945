#pragma once
// One handle per folder id through which the polling and the menu ask that folder's
// message list to refresh. A list binds itself to its folder's handle while it is shown;
// a handle whose list is not shown reaches nothing. The handles belong to the signed-in
// session and go with it.

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace corvane {

class MessageListHandle {
public:
    using Refresher = std::function<QCoro::Task<void>()>;

    /// The shown list; `refresh` runs it and throws the list's error text.
    void bind(Refresher refresher) { m_refresher = std::move(refresher); }
    void unbind() { m_refresher = nullptr; }
    bool shown() const { return static_cast<bool>(m_refresher); }
    /// Refreshes the shown list; does nothing when none is shown.
    QCoro::Task<void> refresh();

private:
    Refresher m_refresher;
};

class MessageListHandles {
public:
    /// The handle of `folder`, made on first use.
    MessageListHandle& handle(const QString& folder);
    /// The handle of `folder` if one was made.
    MessageListHandle* find(const QString& folder);

private:
    std::map<QString, std::unique_ptr<MessageListHandle>> m_handles;
};

} // namespace corvane
