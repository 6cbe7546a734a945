#include "app/scaffold/message_list_handles.h"

namespace corvane {

QCoro::Task<void> MessageListHandle::refresh()
{
    if (!m_refresher)
        co_return;
    const Refresher refresher = m_refresher; // the list may unbind while it runs
    co_await refresher();
}

MessageListHandle& MessageListHandles::handle(const QString& folder)
{
    auto& slot = m_handles[folder];
    if (!slot)
        slot = std::make_unique<MessageListHandle>();
    return *slot;
}

MessageListHandle* MessageListHandles::find(const QString& folder)
{
    const auto it = m_handles.find(folder);
    return it == m_handles.end() ? nullptr : it->second.get();
}

} // namespace corvane
