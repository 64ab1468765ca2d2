// The matrix library is not part of the program's start: it is opened by the first product, with
// its thread count set, and meaning search switched off never gets that far.
#include "search/EncoderKernels.h"
#include "search/MeaningIndex.h"

#include "ModelFixtures.h"
#include "common/TestEnv.h"

#include <QFile>
#include <QTemporaryDir>

#include <cblas.h>
#include <gtest/gtest.h>

using namespace larkspan;

namespace {

bool libraryMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libopenblas");
}

// Taken once every library the program was linked with is loaded, before any test runs.
const bool mappedAtStart = libraryMapped();

} // namespace

TEST(MatrixLibrary, NotLoadedWithTheProgram)
{
    EXPECT_FALSE(mappedAtStart);
}

TEST(MatrixLibrary, MeaningSearchOffOpensNeitherModelNorLibrary)
{
    test::ScopedHome home;
    QTemporaryDir modelDir, storeDir;
    const QString modelPath = test::writeSyntheticModel(modelDir);
    const bool openedBefore = EncoderKernels::matrixLibraryOpened();
    const bool mappedBefore = libraryMapped();

    MeaningIndex index;
    index.setModelLocator([&] { return std::optional<QString>(modelPath); });
    index.setMeaningSearchSetting([] { return false; });
    index.configure(storeDir.path(), nullptr);
    QList<ClipItem> history;
    for (const char* text : {"travel ticket", "meeting notes", "budget report"}) {
        ClipItem item;
        item.text = QString::fromLatin1(text);
        item.date = QDateTime::currentDateTimeUtc();
        history.append(item);
    }
    index.refresh(history);
    EXPECT_FALSE(index.snapshot());
    EXPECT_FALSE(index.isWorking());

    EXPECT_EQ(index.heldModel(), nullptr);
    EXPECT_EQ(EncoderKernels::matrixLibraryOpened(), openedBefore);
    EXPECT_EQ(libraryMapped(), mappedBefore);
}

TEST(MatrixLibrary, FirstProductOpensItWithOneThread)
{
    const float x[] = {1, 2, 3, 4, 5};
    const float y[] = {0.5f, -1, 2, 0.25f, 4};
    EXPECT_FLOAT_EQ(cblas_sdot(5, x, 1, y, 1), 0.5f - 2 + 6 + 1 + 20);
    EXPECT_TRUE(EncoderKernels::matrixLibraryOpened());
    EXPECT_EQ(EncoderKernels::matrixThreads(), 1);

    // 2 × 3 · 3 × 2 onto C = 1 (beta 1), row-major.
    const float a[] = {1, 2, 3, 4, 5, 6};
    const float b[] = {1, 0, 0, 1, 1, 1};
    float c[] = {1, 1, 1, 1};
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, 2, 2, 3, 1.0f, a, 3, b, 2, 1.0f, c, 2);
    EXPECT_FLOAT_EQ(c[0], 5);
    EXPECT_FLOAT_EQ(c[1], 6);
    EXPECT_FLOAT_EQ(c[2], 11);
    EXPECT_FLOAT_EQ(c[3], 12);

    EncoderKernels::setMatrixThreads(2);
    EXPECT_EQ(EncoderKernels::matrixThreads(), libraryMapped() ? 2 : 1);
    EncoderKernels::setMatrixThreads(0);
    EXPECT_EQ(EncoderKernels::matrixThreads(), 1);
}
