/*
 * Tests FileLock on a lock file path. Only one holder can have the lock at a time, and a second
 * FileLock learns the holder's process id. After unlock another can take it. A lock whose holder
 * was killed with SIGKILL no longer blocks, while the file itself remains. A path in a missing
 * folder gives Failed rather than Held.
 */
#include "common/file_lock.h"
#include "support/temp_dir.h"

#include <QFile>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(FileLock, OneHolderAtATimeAndNoneAfterItsDeath) {
    TempDataDir dir;
    const QString path = dir.filePath("x.lock");
    FileLock first(path);
    ASSERT_EQ(first.lock(0, true), FileLock::Result::Locked);
    FileLock second(path);
    EXPECT_EQ(second.lock(50), FileLock::Result::Held);
    // Both FileLocks are in this process, so the reported holder is our own pid.
    EXPECT_EQ(second.holderPid(), qint64(::getpid()));
    first.unlock();
    EXPECT_EQ(second.lock(0), FileLock::Result::Locked);
    second.unlock();

    // A holder killed with the lock held: the file stays, the lock does not.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child takes an flock lock and kills itself, so no cleanup code runs; the kernel
        // releases the lock when the process dies.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
        ::flock(fd, LOCK_EX);
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(QFile::exists(path));
    FileLock after(path);
    // The dead holder's lock is gone, so even a zero wait succeeds.
    EXPECT_EQ(after.lock(0), FileLock::Result::Locked);

    FileLock nowhere(dir.filePath("no/such/folder.lock"));
    EXPECT_EQ(nowhere.lock(0), FileLock::Result::Failed);
}

} // namespace
