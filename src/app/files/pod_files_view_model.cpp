/*
 * Browses the folders of a Pod, opens files as text and uploads local text files. The calls from
 * QML start a coroutine under a task name in m_tasks; showFolder, openFile and uploadFile then
 * wait for the Pod client, and put their results into the members that QML reads again on changed.
 * After each wait they check the alive token before touching a member, because the view model may
 * be gone by then. Failures go through fail, which leaves the folder and its entries as they were.
 */
#include "app/files/pod_files_view_model.h"

#include "pod/client/pod_client.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <exception>

namespace corvane {
namespace {

constexpr QStringView kSource = u"FilesPage";

} // namespace

PodFilesViewModel::PodFilesViewModel(pod::PodClient& pod, QObject* parent)
    : QObject(parent)
    , m_pod(pod)
    , m_tasks(kSource.toString())
{
}

PodFilesViewModel::~PodFilesViewModel() = default;

QString PodFilesViewModel::uploadLabel()
{
    return QStringLiteral("Upload File");
}

QStringList PodFilesViewModel::uploadNameFilters()
{
    return { QStringLiteral("Markdown and text files (*.md *.txt)") };
}

QString PodFilesViewModel::protectedFileText()
{
    return QStringLiteral("This file belongs to the key manager: it is not opened or changed here.");
}

QString PodFilesViewModel::onlyTextFilesText()
{
    return QStringLiteral("Only Markdown (.md) and text (.txt) files can be uploaded.");
}

QString PodFilesViewModel::location() const
{
    const QUrl root = m_pod.podRoot();
    // With no Pod root, or a folder outside it, the full URL is shown instead of a path.
    const std::optional<QString> path = root.isEmpty() ? std::nullopt : pod::pathInPod(root, m_folder);
    return path ? *path : m_folder.toString();
}

QVariantList PodFilesViewModel::entries() const
{
    QVariantList list;
    for (const Entry& entry : m_entries)
        list.append(QVariantMap { { QStringLiteral("name"), entry.name }, { QStringLiteral("folder"), entry.folder },
            { QStringLiteral("protected"), entry.isProtected } });
    return list;
}

bool PodFilesViewModel::canGoUp() const
{
    const QUrl root = m_pod.podRoot();
    // False at the Pod root and for a folder outside it, so up cannot leave the Pod.
    return !m_folder.isEmpty() && !root.isEmpty() && m_folder != root && pod::pathInPod(root, m_folder).has_value();
}

void PodFilesViewModel::show()
{
    // m_folder is set only by a listing that succeeded, so after a failed first listing the data
    // folder is tried again.
    const QUrl start = m_folder.isEmpty() ? pod::containerUrlIn(m_pod.podRoot(), pod::dataDirectoryPath()) : m_folder;
    m_tasks.start(QStringLiteral("listing"), showFolder(start));
}

void PodFilesViewModel::activate(int index)
{
    if (index < 0 || index >= m_entries.size())
        return;
    // A copy, so that it does not depend on m_entries, which a finished listing replaces.
    const Entry entry = m_entries.at(index);
    if (entry.folder)
        m_tasks.start(QStringLiteral("listing"), showFolder(entry.url));
    else
        m_tasks.start(QStringLiteral("opening"), openFile(entry.url));
}

void PodFilesViewModel::up()
{
    if (canGoUp())
        m_tasks.start(QStringLiteral("listing"), showFolder(pod::parentContainerOf(m_folder)));
}

void PodFilesViewModel::closeFile()
{
    m_openedName.clear();
    m_openedText.clear();
    emit changed();
}

void PodFilesViewModel::upload(const QUrl& localFile)
{
    // toLocalFile would give an empty path for a URL that is not local; its full text is passed on
    // instead, so that a failure message can name the file.
    m_tasks.start(QStringLiteral("upload"), uploadFile(localFile.isLocalFile() ? localFile.toLocalFile() : localFile.toString()));
}

void PodFilesViewModel::fail(const QString& text)
{
    m_message = text;
    m_busy = false;
    emit changed();
}

// The URL is taken by value because the coroutine keeps using it after it has suspended; a
// reference to the temporary made in up would dangle by then.
QCoro::Task<void> PodFilesViewModel::showFolder(QUrl container)
{
    const auto alive = m_tasks.aliveToken();
    m_busy = true;
    m_message.clear();
    emit changed();
    std::optional<pod::ContainerListing> listing;
    QString failure;
    try {
        listing = co_await m_pod.listContainer(container);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!*alive)
        co_return;
    // The empty optional marks the failure, not the text, so an exception with an empty message
    // still counts as one.
    if (!listing) {
        fail(failure);
        co_return;
    }
    const QUrl root = m_pod.podRoot();
    QList<Entry> entries;
    for (const pod::ContainerMember& member : listing->containers)
        entries.append({ member.name, member.url, true, false });
    // Only files are checked for protection; folders are added as unprotected and can be entered.
    for (const pod::ContainerMember& member : listing->files)
        entries.append({ member.name, member.url, false, pod::isProtectedUrl(root, member.url) });
    // Folders "b" and "a" with a file "A.md" come out as "a", "b", "A.md". Names that differ only
    // in case compare as equal, and the stable sort keeps them in the order they were listed.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.folder != b.folder)
            return a.folder;
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    // Folder and entries change together and only after success, so the location always fits the
    // list shown. The opened file is closed with the old listing.
    m_folder = container;
    m_entries = std::move(entries);
    m_openedName.clear();
    m_openedText.clear();
    m_busy = false;
    emit changed();
}

QCoro::Task<void> PodFilesViewModel::openFile(QUrl file)
{
    const auto alive = m_tasks.aliveToken();
    // Checked here and not only marked in the list, because activate passes on protected entries
    // too and this method can be called directly.
    if (pod::isProtectedUrl(m_pod.podRoot(), file)) {
        fail(protectedFileText());
        co_return;
    }
    m_busy = true;
    m_message.clear();
    emit changed();
    std::optional<QString> text;
    QString failure;
    try {
        text = co_await m_pod.readResource(file.toString());
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!*alive)
        co_return;
    if (!text) {
        fail(failure);
        co_return;
    }
    m_openedName = pod::lastSegmentOf(file);
    m_openedText = *text;
    m_busy = false;
    emit changed();
}

QCoro::Task<void> PodFilesViewModel::uploadFile(QString localPath)
{
    const auto alive = m_tasks.aliveToken();
    const QString name = QFileInfo(localPath).fileName();
    // Only the part after the last dot counts, in any case: "Notes.MD" gives "md" and is accepted,
    // "a.md.zip" gives "zip" and is refused.
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix != QLatin1String("md") && suffix != QLatin1String("txt")) {
        fail(onlyTextFilesText());
        co_return;
    }
    QFile local(localPath);
    if (!local.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("Could not read %1: %2").arg(name, local.errorString()));
        co_return;
    }
    // The Pod keeps text: bytes that are not UTF-8 would not come back as they were.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString is what runs the decoder, so it has to come before hasError.
    // Stateless makes a character cut off at the end of the file an error instead of input still
    // awaited.
    const QString text = decode(local.readAll());
    if (decode.hasError()) {
        fail(QStringLiteral("%1 is not UTF-8 text, so it is not uploaded.").arg(name));
        co_return;
    }
    // The target is fixed before the wait, so a change of folder during the upload does not
    // redirect the file.
    const QUrl target = pod::urlBelow(m_folder, name);
    if (pod::isProtectedUrl(m_pod.podRoot(), target)) {
        fail(protectedFileText());
        co_return;
    }
    m_busy = true;
    m_message.clear();
    emit changed();
    QString failure;
    try {
        // Kept as it is (the Pod client encrypts only Turtle documents), in a new file
        // with an owner-only access document; an existing file is never replaced.
        co_await m_pod.writeResource(target.toString(), text, { .encrypted = false });
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!*alive)
        co_return;
    if (!failure.isEmpty()) {
        fail(failure);
        co_return;
    }
    // m_folder is read afresh here: if it changed during the upload, the folder now shown is
    // listed, not the one uploaded to.
    co_await showFolder(m_folder);
    if (!*alive)
        co_return;
    // Set after showFolder, which clears the message when it starts and would wipe out this one.
    m_message = QStringLiteral("Uploaded %1.").arg(name);
    emit changed();
}

} // namespace corvane
