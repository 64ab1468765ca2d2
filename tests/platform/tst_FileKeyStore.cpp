#include "platform/linux/FileKeyStore.h"
#include "support/Vault.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace larkspan;
using Status = KeyStore::Status;

namespace {

mode_t modeOf(const QString& path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace

TEST(FileKeyStoreTest, KeepsOneOwnerOnlyKey)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/config/Larkspan";
    FileKeyStore store(folder);
    EXPECT_EQ(store.lookup(Vault::keyService, Vault::keyAccount).status, Status::NotFound);

    const QByteArray key(32, 'k');
    EXPECT_EQ(store.store(Vault::keyService, Vault::keyAccount, "label", key).status, Status::Stored);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(store.pathFor(Vault::keyAccount)), 0600u);

    // A second instance (a later run) reads the same key; a store never replaces it.
    FileKeyStore again(folder);
    auto found = again.lookup(Vault::keyService, Vault::keyAccount);
    EXPECT_EQ(found.status, Status::Found);
    EXPECT_EQ(found.secret, key);
    EXPECT_EQ(again.store(Vault::keyService, Vault::keyAccount, "label", QByteArray(32, 'x')).status, Status::Failed);
    EXPECT_EQ(again.lookup(Vault::keyService, Vault::keyAccount).secret, key);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"storage-key"});

    // A key file readable by others is narrowed when read.
    ::chmod(QFile::encodeName(store.pathFor(Vault::keyAccount)).constData(), 0644);
    EXPECT_EQ(again.lookup(Vault::keyService, Vault::keyAccount).status, Status::Found);
    EXPECT_EQ(modeOf(store.pathFor(Vault::keyAccount)), 0600u);

    // Something that is not a key file is an error, never "not found".
    ASSERT_TRUE(QDir().mkpath(folder + "/other"));
    EXPECT_EQ(again.lookup(Vault::keyService, "other").status, Status::Failed);
    EXPECT_EQ(again.lookup(Vault::keyService, "../escape").status, Status::Failed);
}
