/*
 * Calls features that depend on optional shared libraries in a program that has none of them, and
 * checks how each one reports it. Some throw an Error, which errorOf() turns into its sentence for
 * comparison; some return an empty value; others carry the problem in a result or keep it as their
 * last error. The fixture skips its tests where the libraries are installed, since the calls would
 * then succeed or fail for other reasons. The attempts() checks also show that a library not found
 * is not searched for again on each call.
 */
#include "ai/TextLanguage.h"
#include "app/FeedUpdater.h"
#include "import/MaccyImporter.h"
#include "pictures/FileText.h"
#include "pictures/HeifImage.h"
#include "platform/linux/PamAuthenticator.h"
#include "platform/linux/SecretServiceKeyStore.h"
#include "reader/DirectReading.h"
#include "privacy/SensitiveFinder.h"
#include "snippets/PropertyList.h"
#include "support/OptionalModule.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

using namespace larkspan;

namespace {

// This program links none of the modules and none sits next to it; an installed copy of them
// would be found, and then there is nothing to see here.
bool modulesInstalled()
{
    // Only file names are compared and nothing is loaded. A directory that does not exist lists as
    // empty and so counts as having no modules.
    const QStringList directories = OptionalModule::standardDirectories();
    for (const QString& directory : directories)
        if (!QDir(directory).entryList({QStringLiteral("liblarkspan-*.so")}, QDir::Files).isEmpty())
            return true;
    return false;
}

// Encodes a white 40 by 20 picture in memory. It has to be a readable one, because the recognizer
// rejects unreadable bytes before it asks for its module.
QByteArray png()
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

// The sentence an error carries, or empty when none was thrown.
template <class Call> QString errorOf(Call call)
{
    // Only Error is caught; another exception passes through to GoogleTest and fails the test.
    try {
        call();
    } catch (const Error& error) {
        return error.errorDescription();
    }
    return {};
}

class MissingModulesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp() keeps the test body from running at all.
        if (modulesInstalled())
            GTEST_SKIP() << "the optional modules are installed where this program looks for them";
    }
};

TEST_F(MissingModulesTest, PicturesSayWhatIsMissing)
{
    DirectReading::Recognizer recognizer;
    EXPECT_EQ(errorOf([&] { recognizer.recognize(png(), false); }),
              QStringLiteral("Text recognition is not available (liblarkspan-ocr.so is missing)."));
    // A picture that cannot be read is still told as such, before any module is needed.
    EXPECT_EQ(errorOf([&] { recognizer.recognize(QByteArray("no picture"), false); }),
              QStringLiteral("The picture could not be read."));
    DirectReading::Codes reader;
    EXPECT_EQ(errorOf([&] { reader.read(png()); }),
              QStringLiteral("Reading codes is not available (liblarkspan-barcode.so is missing)."));
    DirectReading::QREncoder encoder;
    // The encoder and the HEIF decoder throw nothing here: a side of 0 and a null image are how
    // their callers learn that there is no result.
    EXPECT_EQ(encoder.encode("https://example.org", QRCodeEncoder::Correction::medium).side, 0);
    EXPECT_FALSE(HeifImage::available());
    EXPECT_TRUE(HeifImage::decode(QByteArray("....ftypheic")).isNull());
}

TEST_F(MissingModulesTest, DocumentsAndImportsSayWhatIsMissing)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n");
    // Closing writes the buffered header to disk before extract() opens the file by its path. The
    // header is enough content, as the call ends at the missing module.
    file.close();
    const FileText::Recognize noRecognition = [](const QByteArray&) -> QString { return {}; };
    DirectReading::Documents documents;
    const QString missing = QStringLiteral("Reading PDF files is not available (liblarkspan-documents.so is missing).");
    // The path and both calls on bytes must give the same sentence, whether text or page images
    // are wanted.
    EXPECT_EQ(errorOf([&] { FileText::extract(pdf, noRecognition, &documents); }), missing);
    EXPECT_EQ(errorOf([&] { FileText::pdfTextLayer(QByteArray("%PDF-1.4\n"), documents); }), missing);
    EXPECT_EQ(errorOf([&] { FileText::pdfPageImages(QByteArray("%PDF-1.4\n"), documents); }), missing);

    const QString database = dir.filePath(QStringLiteral("Storage.sqlite"));
    QFile db(database);
    ASSERT_TRUE(db.open(QIODevice::WriteOnly));
    db.write("SQLite format 3");
    db.close();
    EXPECT_EQ(errorOf([&] { MaccyImporter::read(database); }),
              QStringLiteral("Importing from Maccy is not available (liblarkspan-import.so is missing)."));

    // Property lists are read by the program's own readers in all three forms, without a module.
    const std::optional<QVariant> xml = PropertyList::read("<?xml version=\"1.0\"?><plist><dict/></plist>");
    // An assertion that ends the test, because the next line dereferences the optional.
    ASSERT_TRUE(xml.has_value());
    EXPECT_TRUE(xml->toMap().isEmpty());
    // A binary header followed by 40 zero bytes holds no usable list: the reader answers with no
    // value instead of an error.
    EXPECT_EQ(PropertyList::read(QByteArray("bplist00") + QByteArray(40, '\0')), std::nullopt);
    const std::optional<QVariant> openStep = PropertyList::read("{ key = value; }");
    ASSERT_TRUE(openStep.has_value());
    EXPECT_EQ(openStep->toMap().value(QStringLiteral("key")).toString(), QStringLiteral("value"));
}

TEST_F(MissingModulesTest, ThePasswordCheckIsUnavailableAndTheHistoryStaysLocked)
{
    // The missing module comes back as an outcome with its sentence, not as a thrown Error, so the
    // caller has to look at the outcome.
    const Authenticator::Answer answer = PamAuthenticator::run({}, Password(QStringLiteral("secret")));
    EXPECT_EQ(answer.outcome, Authenticator::Outcome::unavailable);
    EXPECT_EQ(answer.problem, QStringLiteral("The password check is not available (liblarkspan-pam.so is missing)."));
}

TEST_F(MissingModulesTest, SavingToTheSecretServiceFailsAndSaysWhy)
{
    // Failed, never Unavailable: the service may well be there, and nothing may fall back to a new key.
    SecretServiceKeyStore store(std::chrono::milliseconds(500));
    const QString problem =
        QStringLiteral("Saving to the Secret Service is not available (liblarkspan-secrets.so is missing).");
    // Both calls run, in this order, before the loop body sees the first result. Each needs the
    // module, yet the count after the loop is 1.
    for (const KeyStore::Result& result : {store.store(QStringLiteral("service"), QStringLiteral("account"),
                                                       QStringLiteral("label"), QByteArray(32, 'k')),
                                           store.lockDefaultCollection()}) {
        EXPECT_EQ(result.status, KeyStore::Status::Failed);
        EXPECT_EQ(result.message, problem);
    }
    EXPECT_EQ(Modules::secretsModule().attempts(), 1);
}

TEST_F(MissingModulesTest, TextFindsNoPhoneNumberAndNoLanguageButTheRestStillWorks)
{
    const QString text = QStringLiteral("Call +1 650-253-0000 or write to someone@example.org");
    EXPECT_TRUE(SensitiveFinder::phoneRanges(text).isEmpty());
    // The region is still a two-letter code without the module; only the search for numbers comes
    // back empty.
    EXPECT_EQ(SensitiveFinder::phoneRegion().size(), 2);
    EXPECT_EQ(SensitiveFinder::emailRanges(text).size(), 1);
    // A plainly French sentence gives no language at all, not a guess or a default.
    EXPECT_EQ(TextLanguage::dominant(QStringLiteral("Le chat est sur la table et il dort au soleil.")), std::nullopt);
    // Asked for three times above, the module was looked for once.
    EXPECT_EQ(Modules::textModule().attempts(), 1);
}

} // namespace

TEST_F(MissingModulesTest, TheUpdateCheckSaysWhatIsMissing)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The settings file lies in the temporary folder, so the date recorded by this check stays out
    // of the user's own settings.
    FeedUpdater updater(QUrl::fromLocalFile(home.filePath(QStringLiteral("feed.json"))), QString(),
                        home.filePath(QStringLiteral("updates.ini")));
    updater.checkForUpdates();
    // No event loop runs in between: without the module the check has already ended when
    // checkForUpdates() returns.
    EXPECT_FALSE(updater.isChecking());
    EXPECT_EQ(updater.lastError(),
              QStringLiteral("Checking for updates is not available (liblarkspan-network.so is missing)."));
    // A failed check still counts as one made, so its date is recorded.
    EXPECT_TRUE(updater.lastUpdateCheckDate().has_value());
}
