#pragma once

#include "base/Clock.h"
#include "store/ClipItem.h"
#include "tools/TextTransform.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

namespace larkspan {

class AppSettings;
class KeyboardLanguages;
class NameTagger;

// Which text transforms the window offers for an entry, remembered under a key made from the
// entry's text and flags. The tests behind the answer read two settings (whether names count as
// private details, and the enabled keyboard layouts): the cache is emptied when either changes.
// A long text is tested on the shared thread pool so no row waits for it; until the answer is there
// its list is empty, and `ready` tells the list to ask again. Main thread only.
class ApplicableTransforms : public QObject {
    Q_OBJECT

public:
    // Texts up to this many UTF-16 units are tested at once; longer ones in the background.
    static constexpr qsizetype inlineLimit = 8192;
    // A cache holding more lists than this is emptied before the next list is stored.
    static constexpr int cacheLimit = 2000;

    // The applicability test of one transform (tests replace it to count calls).
    using Test = std::function<bool(TextTransform, const QString&)>;

    // The keyboard-language fixes are offered for the enabled layouts of `keyboards` (none: never);
    // person names count as private details when `names` recognises them and the user's
    // "maskNames" choice is on (none: they never do).
    explicit ApplicableTransforms(std::shared_ptr<const KeyboardLanguages> keyboards,
                                  std::shared_ptr<const NameTagger> names = nullptr, Clock& clock = Clock::system(),
                                  QObject* parent = nullptr);
    ~ApplicableTransforms() override;

    // The transforms to offer for `item`, in catalogue order; empty for pictures and files, and
    // while a long text is still being tested.
    QList<TextTransform> list(const ClipItem& item);
    // Whether the answer for `item` is known (always for pictures and files).
    bool isKnown(const ClipItem& item) const;

    // "<secret><rich>-<UTF-8 length>-<hash>".
    static QString key(const ClipItem& item);

    // Reads the settings the tests read, and empties the cache when they change.
    void followSettings(const AppSettings& settings);
    // Empties the cache now (a setting changed); answers still being worked out are dropped.
    void clear();
    // What the transforms read now (no placeholder map: offering a transform changes nothing).
    TextTransformContext context() const;

    void setTest(Test test) { m_test = std::move(test); }
    int cacheSize() const { return int(m_cache.size()); }
    int testsRun() const { return m_testsRun; }

    // The list for a text and its flags, testing every transform (any thread).
    static QList<TextTransform> compute(const QString& text, bool secret, bool rich, const Test& test);

Q_SIGNALS:
    // The answer for an entry with this key is now known.
    void ready(const QString& key);

private:
    void checkLayouts();
    void store(const QString& key, QList<TextTransform> list);

    Clock& m_clock;
    QHash<QString, QList<TextTransform>> m_cache;
    QSet<QString> m_pending;
    quint64 m_generation = 0;
    Test m_test; // none: each transform's own test over context()
    std::shared_ptr<const KeyboardLanguages> m_keyboards;
    std::shared_ptr<const NameTagger> m_names;
    const AppSettings* m_settings = nullptr;
    QSet<QString> m_knownLanguages;
    bool m_languagesRead = false;
    QDateTime m_languagesCheckedAt;
    int m_testsRun = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace larkspan
