/*
 * Works out which text transforms apply to an entry and caches the answer under a key made from
 * the entry. Short texts are tested at once; for longer ones list() returns nothing yet, the
 * thread pool does the tests and ready follows with the key. A change of the name-masking setting
 * or of the keyboard languages empties the cache and raises the generation, so that answers still
 * under way are discarded.
 */
#include "window/ApplicableTransforms.h"

#include "base/ContinueOn.h"
#include "base/TextUnits.h"
#include "settings/AppSettings.h"
#include "tools/KeyboardLayoutFix.h"
#include "tools/TextTransform.h"

#include <QtConcurrent/QtConcurrentRun>

namespace larkspan {

namespace {

constexpr qint64 kLayoutRecheckMs = 5000;

} // namespace

ApplicableTransforms::ApplicableTransforms(std::shared_ptr<const KeyboardLanguages> keyboards,
                                           std::shared_ptr<const NameTagger> names, Clock& clock, QObject* parent)
    : QObject(parent), m_clock(clock), m_keyboards(std::move(keyboards)), m_names(std::move(names))
{ }

TextTransformContext ApplicableTransforms::context() const
{
    // Until followSettings() has been called there are no settings to ask, and names are not
    // tagged.
    return TextTransformContext{m_keyboards, nullptr, m_settings && m_settings->maskNames() ? m_names : nullptr};
}

ApplicableTransforms::~ApplicableTransforms() = default;

QString ApplicableTransforms::key(const ClipItem& item)
{
    const qint64 hash = qint64(qHash(item.text, size_t(0)));
    // Both flags are in the key because compute() depends on them: a plain "abc" gives "00-3-" and
    // the hash, the same text marked sensitive "10-3-" and the hash.
    return (item.sensitiveReason() ? QStringLiteral("1") : QStringLiteral("0"))
           + (item.richFile() ? QStringLiteral("1") : QStringLiteral("0")) + QLatin1Char('-')
           + QString::number(item.text.utf8Size()) + QLatin1Char('-') + QString::number(hash);
}

QList<TextTransform> ApplicableTransforms::compute(const QString& text, bool secret, bool rich, const Test& test)
{
    QList<TextTransform> list;
    for (const TextTransform transform : TextTransform::allCases()) {
        if (secret && transform != TextTransform::maskPrivate)
            continue;
        if (transform == TextTransform::plainText && !rich)
            continue;
        if (test(transform, text))
            list.append(transform);
    }
    return list;
}

bool ApplicableTransforms::isKnown(const ClipItem& item) const
{
    if (item.imageHash() || item.fileURLs())
        return true;
    return m_cache.contains(key(item));
}

QList<TextTransform> ApplicableTransforms::list(const ClipItem& item)
{
    if (item.imageHash() || item.fileURLs())
        return {};
    // Must come before the cache lookup, since changed languages empty the cache.
    checkLayouts();
    const QString itemKey = key(item);
    if (const auto found = m_cache.constFind(itemKey); found != m_cache.cend())
        return *found;

    const bool secret = item.sensitiveReason().has_value();
    const bool rich = item.richFile().has_value();
    // The context is built here, on the calling thread, and copied into the test, so the pool job
    // does not read m_settings.
    const Test test = m_test ? m_test : Test([context = context()](TextTransform t, const QString& text) {
        return t.isApplicable(text, context);
    });
    if (item.text.size() <= inlineLimit) {
        QList<TextTransform> list =
            compute(item.text, secret, rich, [this, &test](TextTransform t, const QString& text) {
                ++m_testsRun;
                return test(t, text);
            });
        store(itemKey, list);
        return list;
    }

    // A long text: tested on the thread pool; the row shows no transforms until the answer is in.
    if (!m_pending.contains(itemKey)) {
        // Asking again for the same key while its job runs starts no second one.
        m_pending.insert(itemKey);
        const quint64 generation = m_generation;
        const QString text = item.text;
        auto future = QtConcurrent::run([text, secret, rich, test] { return compute(text, secret, rich, test); });
        continueOn(this, future, [this, generation, itemKey](const QList<TextTransform>& list) {
            m_pending.remove(itemKey);
            if (generation != m_generation)
                return; // a setting changed meanwhile: the answer may be stale
            m_testsRun += int(TextTransform::allCases().size());
            store(itemKey, list);
            Q_EMIT ready(itemKey);
        });
    }
    return {};
}

void ApplicableTransforms::store(const QString& key, QList<TextTransform> list)
{
    // Checked before inserting, so the cache can reach cacheLimit + 1 entries; the next store
    // drops them all and keeps only its own.
    if (m_cache.size() > cacheLimit)
        m_cache.clear();
    m_cache.insert(key, std::move(list));
}

void ApplicableTransforms::clear()
{
    m_cache.clear();
    m_pending.clear();
    ++m_generation;
}

void ApplicableTransforms::followSettings(const AppSettings& settings)
{
    // Kept as a pointer that context() reads later, so the settings must outlive that use.
    m_settings = &settings;
    connect(&settings, &AppSettings::maskNamesChanged, this, [this] { clear(); });
}

void ApplicableTransforms::checkLayouts()
{
    if (!m_keyboards)
        return;
    const QDateTime now = m_clock.now();
    // A negative difference means the clock was set back: from 10:00 to 9:00 gives -3600000 ms and
    // leads to a fresh read instead of an hour's wait. Otherwise 4999 ms skips the read and 5000
    // ms does it.
    if (m_languagesRead && m_languagesCheckedAt.msecsTo(now) >= 0
        && m_languagesCheckedAt.msecsTo(now) < kLayoutRecheckMs)
        return;
    m_languagesCheckedAt = now;
    QSet<QString> languages = m_keyboards->languages();
    if (m_languagesRead && languages != m_knownLanguages)
        clear();
    m_knownLanguages = std::move(languages);
    m_languagesRead = true;
}

} // namespace larkspan
