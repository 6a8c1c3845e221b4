// The store's folder and files are the owner's alone, whatever the umask.
#include <QDir>

#include "store/message_dao.h"
#include "store_fixture.h"
#include "support/file_mode.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

// The three masks tell a mode that was set from one that was inherited: a folder requested as 0777
// would come out as 0755 under 022 and as 0777 under 0, and just 077 would turn it into 0700. In
// the first two rounds the expected modes therefore have to come from the store.
TEST(StorePrivateFiles, FolderAndDatabaseFilesAreOwnerOnly) {
    for (const mode_t mask : {mode_t(022), mode_t(0), mode_t(077)}) {
        SCOPED_TRACE(mask);
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const ScopedUmask umask(mask);
        const QString dir = tmp.filePath("app/data");  // neither folder exists yet
        {
            DatabaseService db(dir);
            sync(db.switchUser("me"));
            sync(db.messages().upsertMessages(wireMessages({msg("m1", "c1", 1)})));
            const QString file = sync(db.currentDatabasePath());
            EXPECT_EQ(modeOf(tmp.filePath("app")), 0700);
            EXPECT_EQ(modeOf(dir), 0700);
            // Open, so the write-ahead log and its index are there too.
            for (const QString& f : QStringList{file, file + "-wal", file + "-shm"}) {
                SCOPED_TRACE(f.toStdString());
                EXPECT_EQ(modeOf(f), 0600);
            }
        }
        EXPECT_EQ(modeOf(tmp.path()), 0700);  // an existing parent is left alone
    }
}

TEST(StorePrivateFiles, FilesOfAnOlderVersionAreNarrowedWhenOpened) {
    QTemporaryDir tmp;
    const QString dir = tmp.filePath("db");
    QString file;
    {
        // The inner block ends the first service before the modes are widened, so the second
        // service below is the one that has to narrow them.
        DatabaseService db(dir);
        sync(db.switchUser("me"));
        sync(db.messages().upsertMessages(wireMessages({msg("m1", "c1", 1)})));
        file = sync(db.currentDatabasePath());
    }
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther));
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                   QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                   QFileDevice::ExeOther);
    // Starting from a confirmed 0644 shows that the 0600 below is the work of the second opening
    // and not left from the first.
    ASSERT_EQ(modeOf(file), 0644);
    DatabaseService db(dir);
    sync(db.switchUser("me"));
    // The row from the first service is still counted, so the same file was reopened, not
    // replaced.
    EXPECT_EQ(sync(db.messages().countMessages()), 1);
    EXPECT_EQ(modeOf(file), 0600);
    EXPECT_EQ(modeOf(dir), 0700);
}

}  // namespace
