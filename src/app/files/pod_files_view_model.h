#pragma once
// The "Files" subpage: a browser of the user's Pod. It lists a folder (sub-folders first),
// goes into folders and back up to the Pod root, opens a file to read its text (decrypted
// when the Pod client encrypted it) and uploads Markdown and plain-text files into the
// folder shown. The key manager's files are marked and never opened or written here: only
// the key manager reads and changes them.

#include "app/shell/owned_tasks.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace corvane::pod {
class PodClient;
}

namespace corvane {

class PodFilesViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program, not in QML")
    /// The folder shown, as a path from the Pod root ("corvane/data/").
    Q_PROPERTY(QString location READ location NOTIFY changed)
    /// One map per member: name, folder (bool), protected (bool).
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY changed)
    /// The last failure or outcome, shown under the list.
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString openedName READ openedName NOTIFY changed)
    Q_PROPERTY(QString openedText READ openedText NOTIFY changed)
    Q_PROPERTY(QString uploadLabel READ uploadLabel CONSTANT)
    Q_PROPERTY(QStringList uploadNameFilters READ uploadNameFilters CONSTANT)
public:
    explicit PodFilesViewModel(pod::PodClient& pod, QObject* parent = nullptr);
    ~PodFilesViewModel() override;

    QString location() const;
    QVariantList entries() const;
    bool busy() const { return m_busy; }
    bool canGoUp() const;
    QString message() const { return m_message; }
    QString openedName() const { return m_openedName; }
    QString openedText() const { return m_openedText; }
    static QString uploadLabel();
    static QStringList uploadNameFilters();

    /// The subpage opens: the folder shown before, or the app's data folder the first time.
    Q_INVOKABLE void show();
    /// A folder entry is entered, a file entry opened.
    Q_INVOKABLE void activate(int index);
    Q_INVOKABLE void up();
    Q_INVOKABLE void closeFile();
    /// Uploads the local file (chosen in the open dialog) into the folder shown.
    Q_INVOKABLE void upload(const QUrl& localFile);

    // The same, awaited (tests).
    QCoro::Task<void> showFolder(QUrl container);
    QCoro::Task<void> openFile(QUrl file);
    QCoro::Task<void> uploadFile(QString localPath);
    QUrl folder() const { return m_folder; }

    static QString protectedFileText();
    static QString onlyTextFilesText();

signals:
    void changed();

private:
    struct Entry {
        QString name;
        QUrl url;
        bool folder = false;
        bool isProtected = false;
    };
    void fail(const QString& text);

    pod::PodClient& m_pod;
    OwnedTasks m_tasks;
    QUrl m_folder;
    QList<Entry> m_entries;
    bool m_busy = false;
    QString m_message;
    QString m_openedName;
    QString m_openedText;
};

} // namespace corvane
