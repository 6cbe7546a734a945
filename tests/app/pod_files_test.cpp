// The "Files" subpage's view model on a real Solid server: the app's data folder first,
// folders before files, into a folder and back up to the Pod root (not above), a file's text
// (decrypted when the Pod client encrypted it), uploads of Markdown and text files only,
// never over an existing file, and the key manager's files marked and not opened.
#include "app/files/pod_files_view_model.h"
#include "pod_client/signed_in_pod.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::runTask;

namespace {

QStringList names(const PodFilesViewModel& files)
{
    QStringList out;
    for (const QVariant& entry : files.entries()) {
        const QVariantMap map = entry.toMap();
        out << map.value(QStringLiteral("name")).toString() + (map.value(QStringLiteral("folder")).toBool() ? "/" : "")
                + (map.value(QStringLiteral("protected")).toBool() ? " (protected)" : "");
    }
    return out;
}

int indexOf(const PodFilesViewModel& files, const QString& name)
{
    const QVariantList entries = files.entries();
    for (int i = 0; i < entries.size(); ++i)
        if (entries[i].toMap().value(QStringLiteral("name")).toString() == name)
            return i;
    return -1;
}

QString writeLocal(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
}

} // namespace

TEST(PodFiles, BrowsesOpensAndUploadsTextFiles)
{
    const auto server = test::requireSolidTestServer();
    auto alice = test::SignedInPod::signIn(server, server.users.at(0));
    const QString folder = test::uniqueName(QStringLiteral("files-"));
    runTask(alice->pod.createContainer(QString(), folder));
    runTask(alice->pod.createContainer(folder, QStringLiteral("zeta")));
    runTask(alice->pod.writeResource(folder + QStringLiteral("/secret.ttl"), QStringLiteral("Grüße, in the clear only here")));

    PodFilesViewModel files(alice->pod);
    const QUrl data = runTask(alice->pod.containerUrl(QStringLiteral("corvane/data")));
    runTask(files.showFolder(data));
    EXPECT_EQ(files.location(), QStringLiteral("corvane/data/"));
    ASSERT_GE(indexOf(files, folder), 0);

    // Into the folder: sub-folders first; an encrypted file opens as its text.
    runTask(files.showFolder(files.folder().resolved(QUrl(folder + QStringLiteral("/")))));
    EXPECT_EQ(names(files), (QStringList { QStringLiteral("zeta/"), QStringLiteral("secret.ttl") }));
    runTask(files.openFile(files.folder().resolved(QUrl(QStringLiteral("secret.ttl")))));
    EXPECT_EQ(files.openedName(), QStringLiteral("secret.ttl"));
    EXPECT_EQ(files.openedText(), QStringLiteral("Grüße, in the clear only here"));

    // Uploads: Markdown and text only, UTF-8 only, never over a file that is there.
    QTemporaryDir local;
    runTask(files.uploadFile(writeLocal(local, QStringLiteral("notes.md"), "# Notes\n\nÄpfel\n")));
    EXPECT_EQ(files.message(), QStringLiteral("Uploaded notes.md."));
    EXPECT_EQ(names(files), (QStringList { QStringLiteral("zeta/"), QStringLiteral("notes.md"), QStringLiteral("secret.ttl") }));
    EXPECT_EQ(runTask(alice->pod.readResource(folder + QStringLiteral("/notes.md"))), QStringLiteral("# Notes\n\nÄpfel\n"));
    runTask(files.uploadFile(writeLocal(local, QStringLiteral("notes.md"), "replaced")));
    EXPECT_NE(files.message().indexOf(QStringLiteral("already exists")), -1) << files.message().toStdString();
    EXPECT_EQ(runTask(alice->pod.readResource(folder + QStringLiteral("/notes.md"))), QStringLiteral("# Notes\n\nÄpfel\n"));
    runTask(files.uploadFile(writeLocal(local, QStringLiteral("picture.png"), "\x89PNG")));
    EXPECT_EQ(files.message(), PodFilesViewModel::onlyTextFilesText());
    runTask(files.uploadFile(writeLocal(local, QStringLiteral("latin1.txt"), "caf\xe9")));
    EXPECT_EQ(files.message(), QStringLiteral("latin1.txt is not UTF-8 text, so it is not uploaded."));
    EXPECT_EQ(names(files).size(), 3);

    // The key manager's files: marked, and not opened.
    runTask(files.showFolder(runTask(alice->pod.containerUrl(QStringLiteral("corvane/encryption")))));
    EXPECT_TRUE(names(files).contains(QStringLiteral("enc-keys.ttl (protected)"))) << names(files).join(", ").toStdString();
    runTask(files.openFile(files.folder().resolved(QUrl(QStringLiteral("enc-keys.ttl")))));
    EXPECT_EQ(files.message(), PodFilesViewModel::protectedFileText());
    EXPECT_TRUE(files.openedName().isEmpty());

    // Up to the Pod root and no further.
    while (files.canGoUp())
        runTask(files.showFolder(pod::parentContainerOf(files.folder())));
    EXPECT_EQ(files.folder(), alice->pod.podRoot());
    EXPECT_EQ(files.location(), QString());
    EXPECT_TRUE(names(files).contains(QStringLiteral("corvane/")));
}
