/*
 * Keeps one embedding vector per history entry that has indexable text, saves them in a file and
 * compares them to find similar entries. A refresh drops vectors of entries that are gone, finds
 * those whose text hash no longer fits, and embeds them batch by batch on a background thread.
 * Each batch hands its results back to the application's thread, which stores them and starts the
 * next. A generation number tells a running task from a cancelled one. Searches get a snapshot,
 * and the model's weights are released after a delay without use.
 */
#include "search/MeaningIndex.h"
#include "settings/AppSettings.h"

#include "support/SecureFile.h"
#include "base/TextUnits.h"
#include "support/Logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace larkspan {

namespace {

// Background work of the index: one thread at low priority, so that indexing never competes with
// the user's searches.
QThreadPool& indexPool()
{
    // The pool is never deleted, so no destructor waits for a running batch when the program
    // exits.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setThreadPriority(QThread::LowPriority);
        return p;
    }();
    return *pool;
}

bool allFinite(const std::vector<float>& v)
{
    for (float x : v)
        if (!std::isfinite(x))
            return false;
    // An empty vector counts as bad too, so a missing embedding is not stored.
    return !v.empty();
}

void appendLE(QByteArray& out, quint64 v, int bytes)
{
    // Lowest byte first: the value 258 in 4 bytes becomes 02 01 00 00.
    for (int i = 0; i < bytes; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

quint64 readLE(const char* p, int bytes)
{
    quint64 v = 0;
    // The cast to uchar matters where char is signed: a byte FF would otherwise widen to -1 and
    // set all the higher bits.
    for (int i = 0; i < bytes; ++i)
        v |= quint64(uchar(p[i])) << (8 * i);
    return v;
}

bool sameText(const QString& a, const QString& b)
{
    // Strings that share one buffer are equal without reading a character, which is the quick way
    // out for long texts.
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

} // namespace

// ---- SearchModelLocator ----

QStringList SearchModelLocator::resourceDirectories()
{
    QStringList dirs;
    // applicationDirPath() needs an application object. Cleaning the path turns
    // /usr/bin/../share/larkspan into /usr/share/larkspan, so that removeDuplicates() can
    // recognise the same directory given by the build.
    if (QCoreApplication::instance())
        dirs << QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/larkspan"));
#ifdef LARKSPAN_DATA_DIR
    dirs << QStringLiteral(LARKSPAN_DATA_DIR);
#endif
    dirs.removeDuplicates();
    return dirs;
}

std::optional<QString> SearchModelLocator::url(const QStringList& resourceDirectories,
                                               const QProcessEnvironment& environment)
{
    const QString fromEnvironment = environment.value(QString::fromLatin1(kEnvironmentKey));
    // A variable that names no existing file is passed over, and the directories are searched as
    // if it were not set.
    if (!fromEnvironment.isEmpty() && QFileInfo(fromEnvironment).isFile())
        return QFileInfo(fromEnvironment).absoluteFilePath();
    for (const QString& dir : resourceDirectories) {
        const QString path = QDir(dir).filePath(QString::fromLatin1(kFileName));
        if (QFileInfo(path).isFile())
            return path;
    }
    return std::nullopt;
}

// ---- MeaningSnapshot ----

bool MeaningSnapshot::isCurrent(const ClipItem& item, qsizetype row) const
{
    // The row must be the one of this entry's id: only hashes are compared here, not ids. An entry
    // without index text is never current, even if a vector for it is still stored.
    const std::optional<QString> text = MeaningIndex::indexText(item);
    if (!text)
        return false;
    quint64 h;
    const auto cached = textHashes.constFind(item.id);
    // A cached hash counts only for the very text it was made from. Otherwise the hash is worked
    // out afresh and not kept, as the snapshot is const here.
    if (cached != textHashes.constEnd() && sameText(cached->indexText, *text))
        h = cached->hash;
    else
        h = MeaningIndex::hash(MeaningIndex::indexedText(*text));
    return h == vectors.textHash(row);
}

const float* MeaningSnapshot::currentVector(const ClipItem& item) const
{
    const qsizetype row = vectors.rowOf(item.id);
    return row >= 0 && isCurrent(item, row) ? vectors.vector(row) : nullptr;
}

// ---- MeaningIndex: terms ----

bool MeaningIndex::isPlainText(const ClipItem& item)
{
    return !item.sensitiveReason() && !item.imageHash() && !item.fileURLs() && !item.text.isEmpty();
}

std::optional<QString> MeaningIndex::pictureWords(const ClipItem& item)
{
    if (!item.imageHash() || item.sensitiveReason() || item.fileURLs())
        return std::nullopt;
    QStringList parts;
    if (item.imageText() && !item.imageText()->isEmpty())
        parts << *item.imageText();
    if (item.imageLabels() && !item.imageLabels()->isEmpty()) {
        // The labels are joined last to first: picture text "Menu" with the labels "cup", "table"
        // gives "Menu", a line break, then "Picture of table, cup".
        QStringList labels = *item.imageLabels();
        std::reverse(labels.begin(), labels.end());
        parts << QStringLiteral("Picture of ") + labels.join(QStringLiteral(", "));
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QLatin1Char('\n'));
}

std::optional<QString> MeaningIndex::indexText(const ClipItem& item)
{
    // The two cases exclude each other, since plain text requires that there is no image hash and
    // picture words require one.
    if (isPlainText(item))
        return item.text;
    return pictureWords(item);
}

// Both the embedding and the hash use this shortened text, so a change beyond the limit leaves the
// stored vector current.
QString MeaningIndex::indexedText(const QString& indexText)
{
    if (indexText.size() <= kIndexedCharacters)
        return indexText; // never more characters than UTF-16 units
    return TextUnits::graphemePrefix(indexText, kIndexedCharacters);
}

// 64-bit FNV-1a over the UTF-8 bytes; the multiplication wraps around by design. The hashes are
// saved with the vectors, so with another function the stored ones would no longer match and their
// entries would be embedded again.
quint64 MeaningIndex::hash(QStringView text)
{
    const QByteArray utf8 = text.toUtf8();
    quint64 h = 14695981039346656037ULL;
    for (char c : utf8) {
        h ^= quint64(uchar(c));
        h *= 1099511628211ULL;
    }
    return h;
}

// ---- MeaningIndex: state ----

MeaningIndex::MeaningIndex(Clock& clock, QObject* parent)
    : QObject(parent), m_clock(clock), m_locator([] {
          // Runs at each lookup rather than once here, so a model file that appears later can
          // still be found.
          return SearchModelLocator::url(SearchModelLocator::resourceDirectories(),
                                         QProcessEnvironment::systemEnvironment());
      }),
      m_meaningSearch([] { return true; })
{ }

MeaningIndex::~MeaningIndex()
{
    m_unloadTask.cancel();
}

void MeaningIndex::followSettings(const AppSettings& settings)
{
    // Turning the setting off also deletes the saved file. Turning it on does nothing here; the
    // vectors are built again by the next refresh.
    connect(&settings, &AppSettings::meaningSearchChanged, this, [this](bool on) {
        if (!on)
            clear();
    });
}

void MeaningIndex::configure(const QString& directory, const Vault* vault)
{
    m_directory = directory;
    // The vault is copied, so the caller's need not outlive this call. Directory and vault must
    // both be set before loading, which reads them.
    m_vault = vault ? std::optional<Vault>(*vault) : std::nullopt;
    loadFromDisk();
}

void MeaningIndex::setModelLocator(std::function<std::optional<QString>()> locator)
{
    m_locator = std::move(locator);
}

void MeaningIndex::setMeaningSearchSetting(std::function<bool()> isOn)
{
    m_meaningSearch = std::move(isOn);
}

bool MeaningIndex::meaningSearchOn() const
{
    // With no setting function given, meaning search counts as on.
    return !m_meaningSearch || m_meaningSearch();
}

QString MeaningIndex::filePath() const
{
    return m_directory ? QDir(*m_directory).filePath(QString::fromLatin1(kFileName)) : QString();
}

std::optional<MeaningIndex::Entry> MeaningIndex::entry(const QUuid& id) const
{
    const qsizetype row = m_vectors.rowOf(id);
    if (row < 0)
        return std::nullopt;
    const float* v = m_vectors.vector(row);
    return Entry{m_vectors.textHash(row), std::vector<float>(v, v + MeaningVectors::kDimensions)};
}

void MeaningIndex::setIndexed(int v)
{
    if (m_indexed != v) {
        m_indexed = v;
        Q_EMIT indexedChanged();
    }
}

void MeaningIndex::setEligible(int v)
{
    if (m_eligible != v) {
        m_eligible = v;
        Q_EMIT eligibleChanged();
    }
}

void MeaningIndex::setWorking(bool v)
{
    if (m_isWorking != v) {
        m_isWorking = v;
        Q_EMIT isWorkingChanged();
    }
}

bool MeaningIndex::isAvailable() const
{
    // Asks only whether a model file is found, without loading it; a file that failed to load once
    // makes this false.
    return !m_modelFailed && m_locator && m_locator().has_value();
}

std::shared_ptr<EmbeddingModel> MeaningIndex::loadedModel()
{
    if (m_model)
        return m_model;
    if (m_modelFailed || !m_locator)
        return nullptr;
    const std::optional<QString> path = m_locator();
    if (!path)
        return nullptr;
    // A failed load is remembered, so that a broken file is not opened again on every refresh. A
    // file that was merely not found is not, and is looked for again next time.
    try {
        m_model = std::make_shared<EmbeddingModel>(*path);
    } catch (...) {
        m_modelFailed = true;
        return nullptr;
    }
    return m_model;
}

// Gives the hash of the entry's indexed text, kept per id together with the full text it came
// from. While the text stays the same, a refresh of a long history need not hash it again; a
// changed text replaces the old pair.
quint64 MeaningIndex::textHashOf(const QUuid& id, const QString& indexText)
{
    auto it = m_textHashes.find(id);
    if (it != m_textHashes.end() && sameText(it->indexText, indexText))
        return it->hash;
    const quint64 h = hash(indexedText(indexText));
    m_textHashes.insert(id, MeaningTextHash{indexText, h});
    return h;
}

bool MeaningIndex::hasCurrentVector(const QUuid& id, const QString& indexText)
{
    const qsizetype row = m_vectors.rowOf(id);
    // The row is tested first, so an entry without a vector is not hashed at all.
    return row >= 0 && m_vectors.textHash(row) == textHashOf(id, indexText);
}

// ---- MeaningIndex: refresh and the indexing task ----

namespace {

// The entries whose text is indexed, and every id of the history, read in one pass over the
// history as its holder keeps it (the store's sequence is not copied for this).
template <typename History> MeaningIndex::Eligible eligibleIn(const History& history)
{
    MeaningIndex::Eligible eligible;
    eligible.items.reserve(size_t(history.size()));
    for (const ClipItem& item : history) {
        // Every id is noted, also those of entries without index text: refreshWith() prunes the
        // hash cache by this wider set and the vectors by the narrower one.
        eligible.historyIds.insert(item.id);
        if (std::optional<QString> text = MeaningIndex::indexText(item)) {
            eligible.items.emplace_back(item.id, std::move(*text));
            eligible.ids.insert(item.id);
        }
    }
    return eligible;
}

} // namespace

// When the setting is off, no model is found or no directory is configured, nothing is touched:
// stored vectors are not pruned and the counts stay as they are.
void MeaningIndex::refresh(const QList<ClipItem>& history)
{
    if (meaningSearchOn() && isAvailable() && m_directory)
        refreshWith(eligibleIn(history));
}

void MeaningIndex::refresh(const HistorySequence& history)
{
    if (meaningSearchOn() && isAvailable() && m_directory)
        refreshWith(eligibleIn(history));
}

void MeaningIndex::refreshWith(const Eligible& eligible)
{
    const std::vector<std::pair<QUuid, QString>>& eligibleItems = eligible.items;
    const QSet<QUuid>& eligibleIds = eligible.ids;
    const QSet<QUuid>& historyIds = eligible.historyIds;
    setEligible(int(eligibleItems.size()));

    // Drops the vectors of entries that left the history and of those that no longer have
    // indexable text, for instance because they are now marked sensitive.
    if (m_vectors.removeIf([&](const QUuid& id) { return !eligibleIds.contains(id); }) > 0)
        m_dirty = true;
    m_textHashes.removeIf([&](const auto& e) { return !historyIds.contains(e.key()); });

    auto work = std::make_shared<std::vector<WorkItem>>();
    for (const auto& [id, text] : eligibleItems)
        if (!hasCurrentVector(id, text))
            work->push_back(WorkItem{id, indexedText(text)});
    // With 10 eligible entries of which 3 need embedding, this reports 7; each finished batch then
    // adds to it.
    setIndexed(int(eligibleItems.size() - work->size()));

    // Generation 0 means that no task runs. While one does, no second is started, and the work
    // list made here is dropped; a later refresh finds the entries again.
    if (!work->empty() && m_taskGeneration == 0) {
        if (std::shared_ptr<EmbeddingModel> model = loadedModel()) {
            setWorking(true);
            m_taskGeneration = ++m_nextGeneration;
            runBatch(m_taskGeneration, work, 0, 0, model);
            return;
        }
    }
    // Reached when no task was started: removals made above are then saved now, whereas a started
    // task saves them with its own results.
    if (m_dirty)
        saveToDisk();
}

// Embeds the entries of `work` from index `first` on, one batch, and is called again from the
// batch's result. Were kBatchSize 16, a list of 40 would run as 0–15, 16–31 and 32–39, and the
// call with `first` at 40 ends the task. `done` counts the entries handled so far.
void MeaningIndex::runBatch(quint64 generation, std::shared_ptr<std::vector<WorkItem>> work, size_t first, int done,
                            std::shared_ptr<EmbeddingModel> model)
{
    if (generation != m_taskGeneration || first >= work->size()) {
        finishTask(generation);
        return;
    }
    const size_t last = std::min(work->size(), first + size_t(kBatchSize));
    QStringList texts;
    for (size_t i = first; i < last; ++i)
        texts << (*work)[i].text;
    // The raw `self` may be used only after this token proves to be alive, which is checked on the
    // application's thread and not in the pool.
    std::weak_ptr<int> alive = m_alive;
    auto* self = this;
    // Captures by value: the closure shares ownership of the work list and the model, so both last
    // until the batch is through, even if the index goes first.
    indexPool().start([=] {
        std::vector<std::vector<float>> vectors = model->embedBatch(texts, QThread::idealThreadCount());
        auto results = std::make_shared<std::vector<BatchResult>>();
        // Stores the hash of the text that was embedded, not of the entry's present text. If the
        // entry changed meanwhile, the next refresh sees the mismatch and embeds it again.
        for (size_t i = first; i < last; ++i)
            results->push_back(BatchResult{(*work)[i].id, hash((*work)[i].text), std::move(vectors[i - first])});
        // Queued on the application object, so the index's members are changed on its thread and
        // not by the pool.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [=] {
                if (!alive.lock())
                    return; // the index is gone
                if (generation != self->m_taskGeneration) {
                    self->finishTask(generation); // cancelled while the batch ran: drop it
                    return;
                }
                for (BatchResult& r : *results) {
                    if (!allFinite(r.vector))
                        continue; // a damaged model's output is never stored
                    self->m_vectors.set(r.id, r.hash, r.vector);
                }
                const int batch = int(last - first);
                const int doneNow = done + batch;
                // Capped because a refresh during the batch may have lowered the number of
                // eligible entries: 7 indexed plus a batch of 4 with 10 eligible gives 10.
                self->setIndexed(std::min(self->m_indexed + batch, self->m_eligible));
                self->m_dirty = true;
                // Saves now and then, so that a long first run is not lost if the program ends.
                // What comes after the last such point is saved by finishTask().
                if (doneNow % kSaveEvery == 0)
                    self->saveToDisk();
                self->runBatch(generation, work, last, doneNow, model);
            },
            Qt::QueuedConnection);
    });
}

void MeaningIndex::finishTask(quint64 generation)
{
    // A task cancelled by clear() finds generation 0 and goes on. Its save then writes nothing, as
    // clear() also reset m_dirty, so the removed file does not come back.
    if (generation != m_taskGeneration && m_taskGeneration != 0)
        return; // a newer task runs: it owns the state
    saveToDisk();
    setWorking(false);
    m_taskGeneration = 0;
    scheduleUnload();
}

// ---- snapshot, release, clear ----

std::optional<MeaningSnapshot> MeaningIndex::snapshot()
{
    // These checks come before loadedModel(), so that a search with nothing to compare does not
    // load a model.
    if (!meaningSearchOn() || m_vectors.isEmpty())
        return std::nullopt;
    std::shared_ptr<EmbeddingModel> model = loadedModel();
    if (!model)
        return std::nullopt;
    scheduleUnload();
    return MeaningSnapshot{m_vectors, m_textHashes, model};
}

void MeaningIndex::scheduleUnload()
{
    // Each use cancels the pending unload and starts the delay again, so the weights go only after
    // a pause in use.
    m_unloadTask.cancel();
    m_unloadTask = m_clock.singleShot(std::chrono::duration_cast<Clock::Duration>(kUnloadDelay), this, [this] {
        // Nothing needs to be scheduled again here: finishTask() does so when the work ends.
        if (m_isWorking)
            return;
        releaseWeights();
    });
}

void MeaningIndex::releaseWeights()
{
    // The model object itself stays in m_model, so loadedModel() hands it out again without
    // another file lookup.
    if (m_model)
        m_model->unload();
}

void MeaningIndex::clear()
{
    // Cancels the task: a batch under way finds that its number no longer matches and drops its
    // results. Numbers are not reused, as m_nextGeneration keeps counting, so a task started
    // afterwards cannot be mistaken for this one.
    m_taskGeneration = 0;
    m_vectors.clear();
    setIndexed(0);
    setWorking(false);
    m_dirty = false;
    if (m_directory)
        QFile::remove(filePath());
    releaseWeights();
}

// ---- similar entries ----

QList<ClipItem> MeaningIndex::similar(const ClipItem& to, const QList<ClipItem>& among, int limit, float floor,
                                      float relative)
{
    std::vector<float> own;
    const std::optional<QString> text = indexText(to);
    const qsizetype stored = m_vectors.rowOf(to.id);
    // Uses the stored vector if it still fits the text. Only otherwise is the entry embedded on
    // the spot, which needs the model and makes the caller wait.
    if (text && stored >= 0 && m_vectors.textHash(stored) == textHashOf(to.id, *text)) {
        own.assign(m_vectors.vector(stored), m_vectors.vector(stored) + MeaningVectors::kDimensions);
    } else {
        std::shared_ptr<EmbeddingModel> model = loadedModel();
        if (!model)
            return {};
        own = model->embed(TextUnits::graphemePrefix(to.text.toString(), kIndexedCharacters));
        scheduleUnload();
    }

    std::vector<std::pair<qsizetype, float>> scored;
    for (qsizetype i = 0; i < among.size(); ++i) {
        const ClipItem& c = among[i];
        // Only plain text entries are offered, never pictures, files or sensitive ones, nor the
        // entry itself.
        if (c.id == to.id || !isPlainText(c))
            continue;
        const qsizetype row = m_vectors.rowOf(c.id);
        // Candidates are not embedded here: one without a current vector is left out until
        // indexing has reached it.
        if (row < 0 || m_vectors.textHash(row) != textHashOf(c.id, c.text))
            continue;
        const float score = MeaningVectors::dot(own.data(), m_vectors.vector(row));
        if (std::isfinite(score) && score >= floor)
            scored.emplace_back(i, score);
    }
    // The sort is stable, so entries with equal scores keep their order in `among`.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    const float best = scored.empty() ? 0.0f : scored.front().second;
    QList<ClipItem> out;
    for (const auto& [i, score] : scored) {
        if (out.size() >= limit)
            break;
        // A second bar, set by the best match: with a best score of 0.8 and `relative` 0.5,
        // entries below 0.4 are left out even if they passed `floor`.
        if (score >= relative * best)
            out.append(among[i]);
    }
    return out;
}

// ---- the file ----

void MeaningIndex::loadFromDisk()
{
    if (!m_directory)
        return;
    const SecureFile::ReadResult stored = SecureFile::read(filePath(), m_vault ? &*m_vault : nullptr);
    if (stored.outcome == SecureFile::ReadOutcome::Damaged) {
        qCWarning(lcSearch) << "the meaning index" << filePath() << "does not open with the key; set aside";
        QFile::rename(filePath(), filePath() + QStringLiteral(".unreadable"));
        return;
    }
    // Any other outcome without content leaves the vectors as they are.
    if (!stored.ok())
        return;
    std::optional<MeaningVectors> entries = decodeFile(stored.bytes);
    if (!entries) {
        qCWarning(lcSearch) << "the meaning index" << filePath()
                            << "is not one or has the wrong size; it is built again";
        return;
    }
    m_vectors = std::move(*entries);
}

std::optional<MeaningVectors> MeaningIndex::decodeFile(QByteArrayView bytes)
{
    if (bytes.size() < 12 || std::memcmp(bytes.data(), kMagic, 8) != 0)
        return std::nullopt;
    const quint64 count = readLE(bytes.data() + 8, 4);
    // The size must fit exactly, so a cut-off file is refused before any record is read. The count
    // has 32 bits and the product is taken in 64, so it cannot overflow.
    if (quint64(bytes.size()) != 12 + quint64(kRecordSize) * count)
        return std::nullopt;
    MeaningVectors entries;
    const char* p = bytes.data() + 12;
    // A record is the id (16 bytes), the text hash (8) and 384 floats (1536), together 1560 bytes.
    // The step kRecordSize must equal that sum, and encodeFile() must write the same layout.
    for (quint64 i = 0; i < count; ++i, p += kRecordSize) {
        const QUuid id = QUuid::fromRfc4122(QByteArrayView(p, 16));
        const quint64 textHash = readLE(p + 16, 8);
        std::vector<float> vector(384);
        // Copied rather than read through a float pointer, as the bytes need not be aligned for
        // floats.
        std::memcpy(vector.data(), p + 24, 384 * sizeof(float));
        if (!allFinite(vector)) {
            entries.remove(id); // a damaged record: that entry is embedded again
            continue;
        }
        entries.set(id, textHash, vector);
    }
    return entries;
}

QByteArray MeaningIndex::encodeFile(const MeaningVectors& vectors)
{
    QByteArray bytes;
    bytes.reserve(12 + qsizetype(kRecordSize) * vectors.size());
    bytes.append(kMagic, 8);
    appendLE(bytes, quint64(vectors.size()), 4);
    for (qsizetype row = 0; row < vectors.size(); ++row) {
        bytes.append(vectors.id(row).toRfc4122());
        appendLE(bytes, vectors.textHash(row), 8);
        bytes.append(reinterpret_cast<const char*>(vectors.vector(row)), 384 * sizeof(float));
    }
    return bytes;
}

// True only when a file was written; false means either nothing to save or a failed write. After a
// failed write m_dirty stays set, so the next save tries again.
bool MeaningIndex::saveToDisk()
{
    if (!m_dirty || !m_directory)
        return false;
    const QByteArray bytes = encodeFile(m_vectors);
    if (SecureFile::write(bytes, filePath(), m_vault ? &*m_vault : nullptr)) {
        m_dirty = false;
        return true;
    }
    return false;
}

} // namespace larkspan
