/*
 * Tests foldersocket with two folders: a short one, and one where the socket's full path is longer
 * than the 108-byte sun_path of a Linux Unix socket address. For each folder it listens, checks
 * the file is a socket with no group or other permissions, and connects and accepts. It then
 * checks that both ends report our effective uid as peer. Finally it removes the socket and
 * expects a later connect to report NoServer.
 */
#include "common/folder_socket.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// However long the folder's path, the socket is made in that folder (never in a shared one)
// and reached there; it is the user's alone.
TEST(FolderSocket, LivesInItsFolderWhateverThePathsLength) {
    TempDataDir dir;
    const QString shortFolder = dir.path();
    // Two 60-character levels make the path too long to fit in a socket address.
    const QString longFolder = dir.filePath(QString(60, u'd') + "/" + QString(60, u'e'));
    ASSERT_TRUE(QDir().mkpath(longFolder));
    // Guards that the long case really exceeds the address limit, so the test cannot pass
    // trivially.
    ASSERT_GT(QFile::encodeName(longFolder + "/tamblo-checkd.sock").size(), 108);
    for (const QString& folder : {shortFolder, longFolder}) {
        QString error;
        const int server = foldersocket::listenIn(folder, "tamblo-checkd.sock", &error);
        ASSERT_GE(server, 0) << error.toStdString();
        struct stat st {};
        const QByteArray path = QFile::encodeName(folder + "/tamblo-checkd.sock");
        ASSERT_EQ(::stat(path.constData(), &st), 0) << folder.toStdString();
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        // No permission bits for group or others.
        EXPECT_EQ(st.st_mode & 077, 0u);

        int client = -1;
        ASSERT_EQ(foldersocket::connectTo(folder, "tamblo-checkd.sock", 2000, &client, &error),
                  foldersocket::Connect::Connected)
            << error.toStdString();
        // The connection made by connectTo is waiting on the listening descriptor, so accept
        // returns it at once.
        const int accepted = ::accept(server, nullptr, nullptr);
        ASSERT_GE(accepted, 0);
        // Each end reports the uid of the process on the other end, which here is the same user.
        EXPECT_EQ(foldersocket::peerUid(client), ::geteuid());
        EXPECT_EQ(foldersocket::peerUid(accepted), ::geteuid());
        ::close(accepted);
        ::close(client);
        ::close(server);
        // Closing a listening Unix socket leaves its file behind; removeFrom deletes it.
        foldersocket::removeFrom(folder, "tamblo-checkd.sock");
        EXPECT_FALSE(QFile::exists(folder + "/tamblo-checkd.sock"));
        // With the file gone, connecting reports NoServer rather than a general failure.
        EXPECT_EQ(foldersocket::connectTo(folder, "tamblo-checkd.sock", 2000, &client, &error),
                  foldersocket::Connect::NoServer);
    }
}

} // namespace
