#pragma once

#include "store/ClipItem.h"

#include <QObject>
#include <QString>

namespace larkspan {

class Announcer;
class ClipboardStore;
class MeaningIndex;
class PictureSimilarity;
class WindowList;
class WindowPreview;
class WindowQuery;

// "Find similar": turns the list into the entries most like one entry, alike in meaning for a
// text and alike in look for a picture, and the bar that says so and leads back. A picture search
// is one cancellable background task; its result is applied on the main thread only while it is
// still the latest search and the listing still waits for it. Main thread only.
class SimilarSearch : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString barText READ barText NOTIFY changed)
    Q_PROPERTY(bool canFindSimilarPictures READ canFindSimilarPictures CONSTANT)

public:
    static constexpr int limit = 12;
    static constexpr float floor = 0.25f;
    static constexpr float relative = 0.7f;
    static constexpr int shortTitleLength = 34;

    // Without a meaning index every text has nothing similar; without the picture service pictures
    // are not offered the search at all.
    // The window's parts must outlive the search.
    struct Parts {
        const ClipboardStore& store;
        WindowQuery& query;
        WindowList& list;
        WindowPreview& preview;
        Announcer& announcer;
    };
    SimilarSearch(Parts parts, MeaningIndex* meaning, PictureSimilarity* pictures, QObject* parent = nullptr);

    // Starts the listing for `item` (a picture goes to the picture search).
    void findSimilar(const ClipItem& item);
    // Whether the entry can be searched for: a picture only with the picture service.
    bool canFindSimilar(const ClipItem& item) const;
    bool canFindSimilarPictures() const { return m_pictures != nullptr; }
    Q_INVOKABLE void findSimilarRow(int row);
    // The bar's close button: the whole (filtered) history again, its first row selected.
    Q_INVOKABLE void close();

    QString barText() const;
    // The first non-empty line of a text (lines end at any line break, CR LF counting as one), or
    // the whole text when it has none.
    static QString firstLine(const QString& text);
    // The first non-empty line (the whole text when there is none), cut to 34 characters and "…".
    static QString shortTitle(const QString& text);

Q_SIGNALS:
    void changed();

private:
    void findSimilarPictures(const ClipItem& item);

    Parts m_parts;
    MeaningIndex* m_meaning;
    PictureSimilarity* m_pictures;
    quint64 m_generation = 0;
};

} // namespace larkspan
