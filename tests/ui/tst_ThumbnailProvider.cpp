// The thumbnail image provider: pictures of entries by id, read through the store (sealed files
// are opened), scaled to the requested size, kept in memory, and shown by QML through the shared
// engine.
#include "store/StoreFixture.h"
#include "ui/ThumbnailProvider.h"
#include "ui/WindowManager.h"

#include <QBuffer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickImageResponse>
#include <QQuickTextureFactory>

#include <memory>

namespace larkspan::test {
namespace {

QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(20, 120, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class ThumbnailProviderTest : public StoreTest {
protected:
    // A picture entry of `width` x `height` in a sealed store.
    ClipItem addPicture(int width, int height)
    {
        pasteboard.simulateCopy({Pasteboard::Item{{PasteboardType::png, png(width, height)}}});
        monitor->poll();
        // Read on a worker thread.
        EXPECT_TRUE(waitUntil([&] { return !monitor->isReadingPicture(); }));
        return store->items().at(0);
    }

    struct Result {
        QImage image;
        QString error;
    };

    // Asks the provider and waits for its answer.
    static Result request(ThumbnailProvider& provider, const QString& id, const QSize& size)
    {
        std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(id, size));
        bool finished = false;
        QObject::connect(response.get(), &QQuickImageResponse::finished, response.get(), [&] { finished = true; });
        EXPECT_FALSE(finished); // the answer never comes before the request returns
        EXPECT_TRUE(waitUntil([&] { return finished; }));
        Result result;
        result.error = response->errorString();
        if (std::unique_ptr<QQuickTextureFactory> factory{response->textureFactory()})
            result.image = factory->image();
        return result;
    }
};

TEST_F(ThumbnailProviderTest, FittedSizes)
{
    struct Case {
        QSize original, requested, fitted;
    };
    const Case cases[] = {
        {{1000, 250}, {}, {96, 24}}, // nothing asked: the rows' size
        {{50, 40}, {}, {50, 40}},    // never enlarged
        {{1000, 250}, {200, 200}, {200, 50}},
        {{1000, 250}, {0, 100}, {400, 100}}, // one side free
        {{1000, 250}, {500, -1}, {500, 125}},
        {{100000, 10}, {0, 0}, {96, 1}}, // never below one pixel
        {{9000, 9000}, {100000, 100000}, {ThumbnailProvider::kLargestSide, ThumbnailProvider::kLargestSide}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThumbnailProvider::fittedSize(c.original, c.requested), c.fitted)
            << c.original.width() << "x" << c.original.height() << " in " << c.requested.width() << "x"
            << c.requested.height();
}

TEST_F(ThumbnailProviderTest, SealedPicturesAreOpenedScaledAndKept)
{
    makeStore(/*sealed=*/true);
    const ClipItem picture = addPicture(120, 60);
    ThumbnailProvider provider(*store);
    const QString id = picture.id.toString(QUuid::WithoutBraces);
    EXPECT_EQ(ThumbnailProvider::source(picture.id).toString(), QStringLiteral("image://thumbnail/") + id);

    const Result row = request(provider, id, QSize());
    EXPECT_EQ(row.error, QString());
    EXPECT_EQ(row.image.size(), QSize(96, 48));
    EXPECT_EQ(row.image.pixelColor(10, 10), QColor(20, 120, 220));
    const Result large = request(provider, picture.id.toString(), QSize(240, 0)); // braces too
    EXPECT_EQ(large.image.size(), QSize(120, 60));

    // Served from memory once read: the files may go.
    for (const QString& name : QDir(folder + QStringLiteral("/images")).entryList(QDir::Files))
        QFile::remove(folder + QStringLiteral("/images/") + name);
    EXPECT_EQ(request(provider, id, QSize()).image.size(), QSize(96, 48));
    const Result uncached = request(provider, id, QSize(30, 30));
    EXPECT_TRUE(uncached.image.isNull());
    EXPECT_FALSE(uncached.error.isEmpty());

    // A deleted entry's picture is not served from memory either.
    store->clear();
    ASSERT_TRUE(store->items().isEmpty());
    const Result deleted = request(provider, id, QSize());
    EXPECT_TRUE(deleted.image.isNull());
    EXPECT_FALSE(deleted.error.isEmpty());
}

TEST_F(ThumbnailProviderTest, UnknownIdsAndTextEntriesGiveAnError)
{
    makeStore();
    insertText(QStringLiteral("just text"));
    ThumbnailProvider provider(*store);
    const QString ids[] = {store->items().at(0).id.toString(), QUuid::createUuid().toString(),
                           QStringLiteral("not-an-id"), QString(), QString(5000, QLatin1Char('x'))};
    for (const QString& id : ids) {
        const Result result = request(provider, id, QSize());
        EXPECT_TRUE(result.image.isNull());
        EXPECT_FALSE(result.error.isEmpty());
        EXPECT_LE(result.error.size(), 200); // the id is cut in the message
    }
}

// The engine owns the provider and may outlive the history (as at the end of a run): a request
// still waiting for the main thread then gets an error, and nothing reads the closed history.
TEST_F(ThumbnailProviderTest, ARequestServedAfterTheHistoryWentGetsAnError)
{
    makeStore(true);
    const ClipItem picture = addPicture(40, 30);
    ThumbnailProvider provider(*store);
    std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(picture.id.toString(), QSize(20, 20)));
    bool finished = false;
    QObject::connect(response.get(), &QQuickImageResponse::finished, response.get(), [&] { finished = true; });
    monitor.reset();
    store.reset();
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(response->errorString(), QStringLiteral("The history is closed."));
    std::unique_ptr<QQuickTextureFactory> factory{response->textureFactory()};
    EXPECT_TRUE(!factory || factory->image().isNull());
}

TEST_F(ThumbnailProviderTest, QmlShowsThePictureThroughTheSharedEngine)
{
    makeStore(/*sealed=*/true);
    const ClipItem picture = addPicture(300, 100);
    WindowManager windows;
    QQmlEngine& engine = windows.engine(); // the store may come after the engine
    windows.setStore(store.get());
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nImage { asynchronous: true }", QUrl());
    std::unique_ptr<QObject> image(
        component.createWithInitialProperties({{QStringLiteral("source"), ThumbnailProvider::source(picture.id)}}));
    ASSERT_NE(image, nullptr) << component.errorString().toStdString();
    ASSERT_TRUE(waitUntil([&] { return image->property("status").toInt() != 2; })); // not Loading
    EXPECT_EQ(image->property("status").toInt(), 1);                                // Ready
    EXPECT_EQ(image->property("sourceSize").toSize(), QSize(96, 32));
}

} // namespace
} // namespace larkspan::test
