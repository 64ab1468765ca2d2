/*
 * Checks authenticated sealing of byte arrays and the owner-only files that hold them. A sealed
 * box is a 4-byte magic, a 12-byte nonce, the ciphertext and a 16-byte tag; data without the magic
 * passes through opening as plain. Opening into a new buffer, in place and in segments must all
 * agree, so the one-piece result serves as the baseline for the others. The file tests pass a
 * vault pointer, where null means no key, and look at the bytes, modes and names left on disk.
 * They work in temporary directories of their own.
 */
#include "support/SecureFile.h"
#include "support/Vault.h"

#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <limits>
#include <vector>

#include <sys/stat.h>

using namespace larkspan;

namespace {

// Equal fill characters give equal keys, so 'k' and 'o' stand for two different keys of the right
// size throughout these tests.
QByteArray keyOf(char fill)
{
    return QByteArray(Vault::keySize, fill);
}

// The array starts uninitialized and the loop sets every byte, from 0 to 255. The content differs
// from run to run, so callers keep the array to compare with.
QByteArray randomBytes(qsizetype n)
{
    QByteArray out(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        out[i] = char(QRandomGenerator::global()->bounded(256));
    return out;
}

// A failed stat() gives 0, which matches none of the expected modes, so a missing path fails the
// comparison. The mask drops the file type bits and keeps the permission, set-id and sticky bits.
mode_t modeOf(const QString& path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// A file that cannot be opened reads as empty, just like an empty one; compare with non-empty
// content where the difference matters.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The mode is set by chmod() after closing, since the mode a new file gets depends on the umask. A
// failed ASSERT here returns only from this helper; the calling test carries on.
void writeRaw(const QString& path, const QByteArray& bytes, mode_t mode = 0644)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
}

} // namespace

TEST(VaultTest, SealAndOpenRoundTrip)
{
    const Vault vault(keyOf('k'));
    // The sizes lie on both sides of the 16-byte block, where a partial last block begins, and
    // reach 1 MiB.
    for (qsizetype size : {0, 1, 15, 16, 17, 4096, 1 << 20}) {
        const QByteArray plain = randomBytes(size);
        const auto sealed = vault.seal(plain);
        ASSERT_TRUE(sealed) << size;
        // The overhead is constant: 4 of magic + 12 of nonce + 16 of tag = 32. Content of 17 bytes
        // seals to 49, not to a whole number of blocks.
        EXPECT_EQ(sealed->size(), size + 32) << size;
        EXPECT_TRUE(sealed->startsWith("LKV1"));
        const auto opened = vault.open(*sealed);
        ASSERT_TRUE(opened) << size;
        EXPECT_EQ(*opened, plain) << size;
    }
    // A fresh nonce every time: two seals of the same data differ and both open.
    const auto a = vault.seal("same");
    const auto b = vault.seal("same");
    ASSERT_TRUE(a && b);
    // Bytes 4 to 15 are the nonce. Repeating one under the same key would break GCM's secrecy and
    // its authentication.
    EXPECT_NE(a->mid(4, 12), b->mid(4, 12));
    EXPECT_NE(*a, *b);
    EXPECT_EQ(vault.open(*a), QByteArray("same"));
    EXPECT_EQ(vault.open(*b), QByteArray("same"));
}

TEST(VaultTest, OpensTheCombinedBoxOfAnotherAesGcmImplementation)
{
    // Sealed by an independent AES-GCM implementation: key 00..1f, nonce a0..ab, "LKV1" + nonce +
    // ciphertext + tag, no associated data.
    QByteArray key;
    for (int i = 0; i < 32; ++i)
        key.append(char(i));
    // After the 16 bytes of magic and nonce come 21 bytes of ciphertext and 16 of tag. A fixed box
    // pins the format: a round trip alone would still pass if seal() and open() changed together
    // and files already on disk stopped opening.
    const QByteArray sealed = QByteArray::fromHex(
        "4c4b5631a0a1a2a3a4a5a6a7a8a9aaab9d3a144436bf6dcd1b47bd882512a5b21cc37b4def1fd875dba333165b4141df68b14ba89f");
    const auto opened = Vault(key).open(sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, QByteArray("{\"history\":[\"hello\"]}"));
}

TEST(VaultTest, PlainDataPassesThroughUnchanged)
{
    const Vault vault(keyOf('k'));
    // Only the exact four-byte magic marks a box: "LKV" is one byte short of it and the lower-case
    // text differs in case. Empty data is plain as well.
    for (const QByteArray& plain : {QByteArray(), QByteArray("[]"), QByteArray("LKV"), QByteArray("{\"a\":1}\n"),
                                    QByteArray("lkv1 lower case is plain")})
        EXPECT_EQ(vault.open(plain), plain);
}

TEST(VaultTest, OpeningFailsForShortAlteredOrForeignBoxes)
{
    const Vault vault(keyOf('k'));
    const QByteArray sealed = *vault.seal("the history of a whole day");
    struct Case {
        const char* name;
        QByteArray data;
    };
    // Once the magic is there, data is treated as a box and never falls back to plain. The
    // smallest box needs 12 + 16 = 28 bytes after the magic, so 27 are too few, and so are the 26
    // of the note.
    std::vector<Case> cases = {
        {"magic only", QByteArray("LKV1")},
        {"box of 27 bytes", QByteArray("LKV1") + QByteArray(27, 'x')},
        {"plain data that begins with the magic", QByteArray("LKV1 but really a note of mine")},
        {"truncated tag", sealed.left(sealed.size() - 1)},
    };
    // The content is 26 bytes, so sealed has 58. Offsets 4 and 10 fall in the nonce, 16 and 20 in
    // the ciphertext, and 42 and 57 are the first and last bytes of the tag.
    for (int pos : {4, 10, 16, 20, int(sealed.size()) - 16, int(sealed.size()) - 1}) {
        QByteArray altered = sealed;
        altered[pos] = char(altered[pos] ^ 0x01);
        cases.push_back({"one byte altered", altered});
    }
    for (const Case& c : cases)
        EXPECT_FALSE(vault.open(c.data)) << c.name;
    EXPECT_FALSE(Vault(keyOf('o')).open(sealed)) << "another key";
    // The smallest valid box (empty content) is exactly 28 bytes after the magic.
    const auto empty = vault.seal(QByteArray());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 32);
    // An empty result differs from a failure: an optional without a value never equals an empty
    // array.
    EXPECT_EQ(vault.open(*empty), QByteArray());
}

// Opening in the data's own bytes gives what open() gives, for content of every size, plain data
// and every box open() refuses; a refused box leaves nothing of its bytes to use.
TEST(VaultTest, OpeningInPlaceGivesWhatOpeningGives)
{
    const Vault vault(keyOf('k'));
    const QByteArray sealed = *vault.seal("the history of a whole day");
    // The first four entries are plain data that passes through; the other four begin with the
    // magic and are refused.
    std::vector<QByteArray> cases = {
        QByteArray(),
        QByteArray("[]"),
        QByteArray("LKV"),
        QByteArray("lkv1 lower case is plain"),
        QByteArray("LKV1"),
        QByteArray("LKV1") + QByteArray(27, 'x'),
        QByteArray("LKV1 but really a note of mine"),
        sealed.left(sealed.size() - 1),
    };
    for (qsizetype size : {0, 1, 15, 16, 17, 4096, 1 << 20})
        cases.push_back(*vault.seal(randomBytes(size)));
    for (int pos : {4, 10, 16, 20, int(sealed.size()) - 16, int(sealed.size()) - 1}) {
        QByteArray altered = sealed;
        altered[pos] = char(altered[pos] ^ 0x01);
        cases.push_back(altered);
    }
    // With the second key the plain entries still pass through, while the boxes sealed with the
    // first key are refused. Both outcomes thus run through the same comparison.
    for (const Vault& opener : {vault, Vault(keyOf('o'))}) {
        for (const QByteArray& data : cases) {
            SCOPED_TRACE(data.left(40).toHex().toStdString());
            const std::optional<QByteArray> opened = opener.open(data);
            QByteArray inPlace = data;
            // The copy shares its buffer with the entry in cases; detaching gives it bytes of its
            // own before they are overwritten.
            inPlace.detach();
            const std::optional<QByteArrayView> view = opener.openInPlace(inPlace);
            // This must be fatal, because the lines below dereference the view whenever opened has
            // a value.
            ASSERT_EQ(view.has_value(), opened.has_value());
            if (opened) {
                EXPECT_EQ(view->toByteArray(), *opened);
                // The view must point into inPlace rather than at other memory, so it is valid
                // only as long as that array stays alive and unchanged. An empty view may carry
                // any pointer, hence the exception.
                EXPECT_TRUE(view->empty()
                            || (view->data() >= inPlace.constData()
                                && view->data() + view->size() <= inPlace.constData() + inPlace.size()));
            } else {
                EXPECT_TRUE(inPlace.isEmpty());
            }
        }
    }
}

namespace {

// Opening in one piece on the calling thread, whatever the size.
constexpr Vault::Split kOnePiece{std::numeric_limits<qsizetype>::max(), 0, 1};

// A split lists the threshold, the segment size in bytes and the thread count. {0, 16, 3} opens
// content of every size in 16-byte segments on three threads; a segment size of 0 gives each
// thread one share.
struct SplitCase {
    const char* name;
    Vault::Split split;
};

// Segments of one block, of a few blocks, of 4 KiB and one per thread, on one to four threads, and
// the program's own choice.
std::vector<SplitCase> splitCases()
{
    return {
        {"blocks on three threads", {0, 16, 3}}, {"three blocks on one thread", {0, 48, 1}},
        {"4 KiB on four threads", {0, 4096, 4}}, {"4 KiB on two threads", {0, 4096, 2}},
        {"one per thread, four", {0, 0, 4}},     {"one per thread, three", {0, 0, 3}},
        {"the default", Vault::defaultSplit()},
    };
}

} // namespace

// Content of every size around segment boundaries, and beyond the size from which the program
// opens in segments by default, opens in segments to what open() in one piece gives and to what was
// sealed, into a second buffer and in place.
TEST(VaultTest, OpeningInSegmentsGivesWhatOnePieceGives)
{
    const Vault vault(keyOf('k'));
    // Sizes sit just below, on and above multiples of 16, 48 and 4096. For example, 12289 = 3 *
    // 4096 + 1 leaves a last 4 KiB segment of a single byte.
    std::vector<qsizetype> sizes = {0,    1,    15,   16,   17,   47,    48,    49,           4095,
                                    4096, 4097, 8191, 8192, 8193, 12289, 65537, (1 << 20) + 3};
    // The size exceeds the default threshold and is at least 6 MiB; the extra 5 bytes keep it off
    // a block boundary when the larger value is a multiple of 16. It is left out from 64 MiB
    // upwards, which bounds the test's time and memory.
    const qsizetype beyondDefault = std::max<qsizetype>(Vault::defaultSplit().threshold, 6 << 20) + 5;
    if (beyondDefault < (qsizetype(64) << 20))
        sizes.push_back(beyondDefault);
    for (const qsizetype size : sizes) {
        const QByteArray plain = randomBytes(size);
        const QByteArray sealed = *vault.seal(plain);
        // The baseline is compared with the sealed content first, so a failure further down points
        // at the segmented path.
        const std::optional<QByteArray> onePiece = vault.open(sealed, kOnePiece);
        ASSERT_TRUE(onePiece) << size;
        ASSERT_EQ(*onePiece, plain) << size;
        for (const SplitCase& c : splitCases()) {
            SCOPED_TRACE(testing::Message() << size << " bytes, " << c.name);
            EXPECT_EQ(vault.open(sealed, c.split), plain);
            QByteArray inPlace = sealed;
            inPlace.detach();
            const std::optional<QByteArrayView> view = vault.openInPlace(inPlace, c.split);
            ASSERT_TRUE(view);
            EXPECT_TRUE(*view == plain);
            // Plaintext replaces ciphertext where it stands, right after the 4 bytes of magic and
            // 12 of nonce, and is not moved to the front. This holds for empty content too.
            EXPECT_EQ(view->data(), inPlace.constData() + 16);
        }
    }
}

// Altering the first or last byte of any segment, the tag or the nonce, cutting the box short or
// opening with another key fails in segments as in one piece, and opening in place leaves nothing.
TEST(VaultTest, OpeningInSegmentsRefusesWhatOnePieceRefuses)
{
    const Vault vault(keyOf('k'));
    for (const qsizetype size : {1, 17, 4097, 3 * 4096 + 5, 40000}) {
        const QByteArray sealed = *vault.seal(randomBytes(size));
        for (const SplitCase& c : splitCases()) {
            if (c.split.threshold > size)
                continue; // opened in one piece: covered above
            // The opener is borrowed: vault and other both outlive the loop that uses these
            // entries.
            struct Refused {
                QString what;
                QByteArray data;
                const Vault* opener;
            };
            std::vector<Refused> refused;
            const Vault other(keyOf('o'));
            refused.push_back({QStringLiteral("another key"), sealed, &other});
            refused.push_back({QStringLiteral("one byte short"), sealed.left(sealed.size() - 1), &vault});
            // With 16 bytes cut off, the last 16 bytes of ciphertext stand where the tag is
            // expected. For content of 1 byte, the 17 bytes left are too short for a box.
            refused.push_back({QStringLiteral("one block short"), sealed.left(sealed.size() - 16), &vault});
            // These are the first and last bytes of the nonce and of the tag.
            for (const qsizetype at : {qsizetype(4), qsizetype(15), sealed.size() - 16, sealed.size() - 1}) {
                QByteArray altered = sealed;
                altered[at] = char(altered[at] ^ 0x01);
                refused.push_back({QStringLiteral("nonce or tag byte %1 altered").arg(at), altered, &vault});
            }
            // The segments' size as the vault chooses it: a thread's share in whole blocks.
            const qsizetype share = (size + c.split.threads - 1) / c.split.threads;
            // For 4097 bytes on four threads the share is (4097 + 3) / 4 = 1025, rounded up to 65
            // blocks, or 1040 bytes. This must follow the vault's own choice, or the altered bytes
            // would miss the real segment edges.
            const qsizetype segment =
                c.split.segmentBytes > 0 ? c.split.segmentBytes : std::max<qsizetype>((share + 15) / 16 * 16, 16);
            // Every segment of a few dozen; an even sample of many one-block segments.
            const qsizetype segments = (size + segment - 1) / segment;
            // With 40000 bytes in 16-byte segments there are 2500 segments; 2500 / 24 = 104, so
            // every 104th is tried, 1664 bytes apart. Below 48 segments the stride is one segment
            // and none is skipped.
            const qsizetype stride = std::max<qsizetype>(segments / 24, 1) * segment;
            for (qsizetype from = 0; from < size; from += stride) {
                // std::min() handles a last segment shorter than the rest. The content's last byte
                // is added each time because the stride may step over the final segment.
                for (const qsizetype at : {from, std::min(size, from + segment) - 1, size - 1}) {
                    QByteArray altered = sealed;
                    // Content begins 16 bytes into the box, after the magic and nonce.
                    altered[16 + at] = char(altered[16 + at] ^ 0x40);
                    refused.push_back({QStringLiteral("content byte %1 altered").arg(at), altered, &vault});
                }
            }
            for (const Refused& r : refused) {
                SCOPED_TRACE(testing::Message() << size << " bytes, " << c.name << ", " << r.what.toStdString());
                // Each entry must first be refused in one piece; otherwise a refusal in segments
                // would prove nothing.
                ASSERT_FALSE(r.opener->open(r.data, kOnePiece));
                EXPECT_FALSE(r.opener->open(r.data, c.split));
                QByteArray inPlace = r.data;
                inPlace.detach();
                EXPECT_FALSE(r.opener->openInPlace(inPlace, c.split));
                EXPECT_TRUE(inPlace.isEmpty());
            }
        }
    }
}

TEST(VaultTest, KeyOfWrongSizeSealsNothing)
{
    // Sixteen bytes would do for AES-128, but the vault insists on keySize and does not switch to
    // a shorter cipher.
    EXPECT_FALSE(Vault(QByteArray(16, 'k')).seal("x"));
    EXPECT_FALSE(Vault(QByteArray(16, 'k')).open(*Vault(keyOf('k')).seal("x")));
}

TEST(SecureFileTest, WritesSealedOrPlainWithOwnerOnlyPermissions)
{
    QTemporaryDir dir;
    const Vault vault(keyOf('k'));
    const QString path = dir.path() + "/history.json";
    const mode_t oldMask = ::umask(0); // the file must be 0600 whatever the umask
    // An existing file open to everyone is the harder start: the write must not take over its 0666
    // mode.
    writeRaw(path, "old plain", 0666);
    EXPECT_TRUE(SecureFile::write("new content", path, &vault));
    ::umask(oldMask);
    EXPECT_EQ(modeOf(path), 0600u);
    const QByteArray onDisk = readFile(path);
    EXPECT_TRUE(Vault::isSealed(onDisk));
    EXPECT_EQ(vault.open(onDisk), QByteArray("new content"));
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"history.json"});

    const QString plainPath = dir.path() + "/plain.json";
    // A null vault writes the bytes as they are, yet the file still gets owner-only permissions.
    EXPECT_TRUE(SecureFile::write("plain", plainPath, nullptr));
    EXPECT_EQ(readFile(plainPath), QByteArray("plain"));
    EXPECT_EQ(modeOf(plainPath), 0600u);
    EXPECT_TRUE(SecureFile::write("replaced", plainPath, nullptr));
    EXPECT_EQ(readFile(plainPath), QByteArray("replaced"));
}

TEST(SecureFileTest, NeverReplacesASealedFileWithPlainContent)
{
    QTemporaryDir dir;
    const Vault vault(keyOf('k'));
    const QString path = dir.path() + "/history.json";
    ASSERT_TRUE(SecureFile::write("sealed content", path, &vault));
    // These are the raw bytes on disk. Sealing again would change the nonce, so equality below
    // shows that the file was left alone and not rewritten with the same content.
    const QByteArray before = readFile(path);
    EXPECT_FALSE(SecureFile::write("plain content", path, nullptr));
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(vault.open(readFile(path)), QByteArray("sealed content"));
}

TEST(SecureFileTest, FailedWriteLeavesThePreviousFile)
{
    QTemporaryDir dir;
    // The write reports failure when the target's folder does not exist; creating folders is left
    // to prepareDirectory().
    EXPECT_FALSE(SecureFile::write("x", dir.path() + "/missing-folder/file", nullptr));
    // A sealing failure (a broken key) writes nothing.
    const QString path = dir.path() + "/kept";
    writeRaw(path, "kept");
    // Five bytes are not a valid key, so seal() returns nothing and the write has to stop before
    // it touches the target.
    const Vault broken(QByteArray(5, 'k'));
    EXPECT_FALSE(SecureFile::write("x", path, &broken));
    EXPECT_EQ(readFile(path), QByteArray("kept"));
}

TEST(SecureFileTest, PrepareDirectoryNarrowsToOwnerOnly)
{
    QTemporaryDir dir;
    const QString existing = dir.path() + "/existing";
    ASSERT_TRUE(QDir().mkdir(existing));
    ::chmod(QFile::encodeName(existing).constData(), 0755);
    SecureFile::prepareDirectory(existing);
    EXPECT_EQ(modeOf(existing), 0700u);

    // With the umask cleared, no permission bits are masked for the new folders, so 0700 must come
    // from the code itself. The umask belongs to the whole process and is put back straight after.
    const mode_t oldMask = ::umask(0);
    const QString nested = dir.path() + "/a/b/c";
    SecureFile::prepareDirectory(nested);
    ::umask(oldMask);
    EXPECT_TRUE(QFileInfo(nested).isDir());
    // Each level created on the way is checked, not only the innermost folder.
    for (const QString& p : {dir.path() + "/a", dir.path() + "/a/b", nested})
        EXPECT_EQ(modeOf(p), 0700u) << p.toStdString();
}

TEST(SecureFileTest, SetAsideMovesTheFileUnderAStampedName)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/history.json";
    writeRaw(path, "damaged 1");
    // A fixed UTC time makes the name predictable. The stamp writes 09:15:02 as 09-15-02, with no
    // colons.
    const QDateTime when(QDate(2026, 5, 4), QTime(9, 15, 2), Qt::UTC);
    const auto moved = SecureFile::setAside(path, "damaged", when);
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, dir.path() + "/history.json.damaged-2026-05-04T09-15-02Z");
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(readFile(*moved), QByteArray("damaged 1"));

    // A second file set aside in the same second does not replace the first.
    writeRaw(path, "damaged 2");
    // The same path, label and time lead to the same stamped name, which is already taken, so a
    // different one must be found.
    const auto second = SecureFile::setAside(path, "damaged", when);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *moved);
    EXPECT_EQ(readFile(*moved), QByteArray("damaged 1"));
    EXPECT_EQ(readFile(*second), QByteArray("damaged 2"));

    // With no file to move there is no new name to return.
    EXPECT_FALSE(SecureFile::setAside(dir.path() + "/missing.json", "damaged"));
    // The default time is now, in UTC.
    writeRaw(path, "3");
    const auto third = SecureFile::setAside(path, "unreadable");
    ASSERT_TRUE(third);
    // The pattern is anchored at both ends, so an added suffix would fail it. None is expected, as
    // this label has not been used in the folder before.
    EXPECT_TRUE(QFileInfo(*third).fileName().contains(
        QRegularExpression(R"(^history\.json\.unreadable-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ$)")))
        << third->toStdString();
}

TEST(SecureFileTest, ReadTellsEachOutcomeApart)
{
    QTemporaryDir dir;
    const Vault vault(keyOf('k'));
    const Vault otherKey(keyOf('o'));
    const QByteArray sealed = *vault.seal("sealed content");
    writeRaw(dir.path() + "/plain", "plain content");
    writeRaw(dir.path() + "/sealed", sealed);
    writeRaw(dir.path() + "/cut-short", sealed.left(sealed.size() - 1));
    // The magic alone is enough to be recognised as sealed, but holds no box that could be opened.
    writeRaw(dir.path() + "/magic-only", sealed.left(4));
    writeRaw(dir.path() + "/empty", QByteArray());
    ASSERT_TRUE(QDir().mkdir(dir.path() + "/a-folder")); // there, but not readable as a file

    using O = SecureFile::ReadOutcome;
    struct Case {
        const char* file;
        const Vault* vault;
        O outcome;
        QByteArray bytes;
    };
    // The outcome depends on the file and the key together: the same sealed file is Opened,
    // SealedWithoutKey or Damaged. A wrong key and a cut-off box look alike, since both simply
    // fail to open. A key makes no difference to plain, missing or unreadable files.
    const Case cases[] = {
        {"missing", &vault, O::Missing, {}},
        {"missing", nullptr, O::Missing, {}},
        {"plain", nullptr, O::Plain, "plain content"},
        {"plain", &vault, O::Plain, "plain content"},
        {"empty", nullptr, O::Plain, {}},
        {"sealed", &vault, O::Opened, "sealed content"},
        {"sealed", nullptr, O::SealedWithoutKey, {}},
        {"magic-only", nullptr, O::SealedWithoutKey, {}},
        {"sealed", &otherKey, O::Damaged, {}},
        {"cut-short", &vault, O::Damaged, {}},
        {"magic-only", &vault, O::Damaged, {}},
        {"a-folder", &vault, O::ReadError, {}},
        {"a-folder", nullptr, O::ReadError, {}},
    };
    for (const Case& c : cases) {
        const QString path = dir.path() + '/' + QLatin1String(c.file);
        const SecureFile::ReadResult read = SecureFile::read(path, c.vault);
        const std::string label = std::string(c.file) + (c.vault ? " with a key" : " without a key");
        EXPECT_EQ(read.outcome, c.outcome) << label;
        // Bytes are handed over only for Plain and Opened. An empty plain file also yields none,
        // so callers must look at the outcome and not at the size.
        EXPECT_EQ(read.bytes, c.bytes) << label;
        EXPECT_EQ(read.ok(), c.outcome == O::Plain || c.outcome == O::Opened) << label;
    }
    // Reading never changes or moves the file.
    EXPECT_EQ(readFile(dir.path() + "/sealed"), sealed);
    // A damaged file stays where it is; moving it away is a separate step, setAside().
    EXPECT_TRUE(QFile::exists(dir.path() + "/cut-short"));
}
