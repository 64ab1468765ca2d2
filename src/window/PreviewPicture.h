#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QString>

#include <optional>

namespace larkspan {

class ClipboardStore;
struct ClipItem;

// The picture of the previewed entry: read and decoded once per picture hash while the preview
// is open, off the main thread; redraws read the decoded picture. A hash that is not plain
// hexadecimal never becomes a path. Main thread only.
class PreviewPicture : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY imageChanged)

public:
    explicit PreviewPicture(ClipboardStore& store, QObject* parent = nullptr);
    ~PreviewPicture() override;

    // Shows the picture of `item` (none: no picture). Asking again for the same hash reads nothing.
    void show(const std::optional<ClipItem>& item);
    // The preview closed: the picture is let go.
    void release();

    QImage image() const { return m_image; }
    bool hasImage() const { return !m_image.isNull(); }
    bool isLoading() const { return m_loading; }
    std::optional<QString> hash() const { return m_hash; }
    int reads() const { return m_reads; }

    // Decodes picture data within the store's pixel limits; a null picture when it is none or too
    // large (any thread).
    static QImage decode(const QByteArray& data);

    // Lower-case or upper-case hexadecimal digits only, 1 to 128 of them.
    static bool isPictureHash(const QString& hash);

Q_SIGNALS:
    void imageChanged();

private:
    ClipboardStore& m_store;
    std::optional<QString> m_hash;
    QImage m_image;
    bool m_loading = false;
    int m_reads = 0;
    quint64 m_generation = 0;
};

} // namespace larkspan
