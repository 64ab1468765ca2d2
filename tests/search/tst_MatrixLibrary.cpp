// The matrix library is not part of the program's start: it is opened by the first product, with
// its thread count set, and meaning search switched off never gets that far. The same for the vector
// exp library, opened by the first softmax of the vector kernels.
#include "search/EncoderKernels.h"
#include "search/MeaningIndex.h"

#include "ModelFixtures.h"
#include "common/TestEnv.h"

#include <QFile>
#include <QTemporaryDir>

#include <cblas.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace larkspan;

namespace {

bool mapped(const char* library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

bool libraryMapped()
{
    return mapped("libopenblas");
}

// Taken once every library the program was linked with is loaded, before any test runs.
const bool mappedAtStart = libraryMapped();
const bool expMappedAtStart = mapped("libsleef");

} // namespace

TEST(MatrixLibrary, NotLoadedWithTheProgram)
{
    EXPECT_FALSE(mappedAtStart);
    EXPECT_FALSE(expMappedAtStart);
}

// exp(v − m) of a row long enough for whole vectors and a remainder, equal to the C library's
// within single-precision rounding whichever path runs; the vector path opens the exp library.
TEST(MatrixLibrary, SoftmaxOpensTheVectorExpWhereTheKernelsRun)
{
    std::vector<float> values;
    for (int i = 0; i < 37; ++i)
        values.push_back(float(i) * 0.37f - 9.0f);
    const float m = 4.5f;
    std::vector<float> row = values;
    const float sum = EncoderKernels::expShiftedSum(row.data(), int64_t(row.size()), m);
    float expectedSum = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const float expected = std::exp(values[i] - m);
        EXPECT_NEAR(row[i], expected, expected * 4e-7f) << i;
        expectedSum += expected;
    }
    EXPECT_NEAR(sum, expectedSum, expectedSum * 4e-6f);
#if LARKSPAN_HAVE_SLEEF
    if (EncoderKernels::hasVectorKernels()) {
        EXPECT_TRUE(mapped("libsleef"));
    }
#endif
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
