#include "app/shell/session.h"

namespace corvane {

Session::Session(Services services, QString webId, QObject* parent)
    : QObject(parent)
{
    m_messageList = std::make_unique<MainViewModel>(services.mail, m_lists, webId, &services.snackBar);
    m_scaffold = std::make_unique<ScaffoldViewModel>(ScaffoldViewModel::Services { services.backend, services.values,
        services.snackBar, m_lists, services.timer ? *services.timer : m_ownTimer,
        services.jitter ? services.jitter : systemJitter(), std::move(services.openExternal), std::move(webId) });
    if (services.pod)
        m_files = std::make_unique<PodFilesViewModel>(*services.pod);
}

Session::~Session()
{
    // The scaffold first: its polling may still hold the list's handle.
    m_scaffold.reset();
    m_messageList.reset();
    m_files.reset();
}

void Session::start()
{
    m_messageList->start();
    m_scaffold->start();
}

void Session::stop()
{
    m_scaffold->polling().stop();
}

} // namespace corvane
