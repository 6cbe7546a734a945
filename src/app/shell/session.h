#pragma once
// Everything that lives from unlock to sign-out: the main window's view model (menu,
// polling, notices), the message list and the message-list handles, the compose windows
// the save dialog's picker and the file browser. Made when the key
// prompt unlocks and destroyed at sign-out, so nothing of one user reaches the next.

#include "app/compose/compose_overlay_controller.h"
#include "app/files/pod_files_view_model.h"
#include "app/mailview/main_view_model.h"
#include "app/reading/attachment_saver.h"
#include "app/scaffold/message_list_handles.h"
#include "app/scaffold/poll_schedule.h"
#include "app/scaffold/scaffold_view_model.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace corvane {

class MailFolderSource;

class Session : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program, not in QML")
    Q_PROPERTY(corvane::ScaffoldViewModel* scaffold READ scaffold CONSTANT)
    Q_PROPERTY(corvane::MainViewModel* messageList READ messageList CONSTANT)
    Q_PROPERTY(corvane::ComposeOverlayController* composeOverlay READ composeOverlay CONSTANT)
    Q_PROPERTY(corvane::QuickSaveFilePicker* savePicker READ savePicker CONSTANT)
    Q_PROPERTY(corvane::PodFilesViewModel* files READ files CONSTANT)
public:
    struct Services {
        ScaffoldBackend& backend;
        ScaffoldValues values;
        MailFolderSource& mail;
        SnackBar& snackBar;
        std::function<bool(const QUrl&)> openExternal;
        /// The program's timer and jitter unless a test hands its own.
        PollTimer* timer = nullptr;
        JitterSource jitter;
        /// The user's Pod, for the file browser; none in tests without one.
        pod::PodClient* pod = nullptr;
    };

    Session(Services services, QString webId, QObject* parent = nullptr);
    ~Session() override;

    ScaffoldViewModel* scaffold() { return m_scaffold.get(); }
    MainViewModel* messageList() { return m_messageList.get(); }
    MessageListHandles& lists() { return m_lists; }
    /// The open compose windows (reply, reply all, forward and new messages).
    ComposeOverlayController* composeOverlay() { return &m_composeOverlay; }
    /// The main window's save dialog (attachments).
    QuickSaveFilePicker* savePicker() { return &m_savePicker; }
    /// The "Files" subpage (none without a Pod).
    PodFilesViewModel* files() { return m_files.get(); }

    /// The main window is shown: the list follows the selected page, polling starts.
    void start();
    /// Stops polling and listening (sign-out has begun).
    void stop();

private:
    /// Opens the compose window a list asked for (reply to all without the user's own addresses).
    void compose(const ComposeRequest& request, const QList<MailAccount>& accounts);

    MessageListHandles m_lists;
    ComposeOverlayController m_composeOverlay;
    QuickSaveFilePicker m_savePicker;
    QtPollTimer m_ownTimer;
    std::unique_ptr<MainViewModel> m_messageList;
    std::unique_ptr<ScaffoldViewModel> m_scaffold;
    std::unique_ptr<PodFilesViewModel> m_files;
};

} // namespace corvane
