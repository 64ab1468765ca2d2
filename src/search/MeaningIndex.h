#pragma once

#include "search/EmbeddingModel.h"
#include "search/MeaningVectors.h"
#include "store/ClipItem.h"
#include "store/HistorySequence.h"
#include "base/Clock.h"
#include "support/Vault.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QProcessEnvironment>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace larkspan {

class AppSettings;

// Finds the search model file: the file named by LARKSPAN_MINILM when it exists, else
// "search-model.lminilm" in the first of the application's data folders that has it.
namespace SearchModelLocator {
inline constexpr const char* kEnvironmentKey = "LARKSPAN_MINILM";
inline constexpr const char* kFileName = "search-model.lminilm";
// The installed data folder (share/larkspan beside the program, then the configured prefix's).
QStringList resourceDirectories();
std::optional<QString> url(const QStringList& resourceDirectories, const QProcessEnvironment& environment);
} // namespace SearchModelLocator

// The text hash of one entry's indexed text, remembered with the text it was taken from, so that
// an unchanged entry is not hashed again.
struct MeaningTextHash {
    QString indexText;
    quint64 hash = 0;
};

// One stored meaning vector: the hash of the indexed text it was made from, and the 384-float unit
// vector (a copy, for observers and tests).
struct MeaningEntry {
    quint64 textHash = 0;
    std::vector<float> vector;
};

// What a background search reads of the index: the vectors at the time it was made (sharing their
// blocks with the index, never changed afterwards) and the loaded model.
struct MeaningSnapshot {
    MeaningVectors vectors;
    QHash<QUuid, MeaningTextHash> textHashes; // cached hashes; entries may be missing or stale
    std::shared_ptr<EmbeddingModel> model;

    // Whether the vector in `row` is current for `item` (made from the item's indexed text now).
    bool isCurrent(const ClipItem& item, qsizetype row) const;
    // The stored vector of `item` (MeaningVectors::kDimensions floats) when it is current.
    const float* currentVector(const ClipItem& item) const;
};

// Keeps a meaning vector for every history entry that has text worth searching, in
// "search-index.bin" in the history store's folder (sealed by the vault when there is one), and
// loads the embedding model on demand, releasing its weights when idle. Main thread only.
class MeaningIndex : public QObject {
    Q_OBJECT
    Q_PROPERTY(int indexed READ indexed NOTIFY indexedChanged)
    Q_PROPERTY(int eligible READ eligible NOTIFY eligibleChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)

public:
    using Entry = MeaningEntry;
    static constexpr const char* kMagic = "LKSIDX01";
    static constexpr const char* kFileName = "search-index.bin";
    static constexpr int kRecordSize = 16 + 8 + 384 * 4;
    static constexpr int kBatchSize = 16;
    static constexpr int kSaveEvery = 160;
    static constexpr qsizetype kIndexedCharacters = 2000;
    static constexpr std::chrono::seconds kUnloadDelay{60};

    explicit MeaningIndex(Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~MeaningIndex() override;

    // Once at launch: the history store's folder and vault (nullptr: plain files); loads the file.
    void configure(const QString& directory, const Vault* vault);

    // Where the model file is looked for (tests point it elsewhere); default: SearchModelLocator
    // over the data folders and the process environment.
    void setModelLocator(std::function<std::optional<QString>()> locator);
    // The setting "meaningSearch" (the program reads its settings; unset: on).
    void setMeaningSearchSetting(std::function<bool()> isOn);
    // Empties the index (and deletes its file) each time meaningSearch is turned off in `settings`,
    // even when it already was off; turning it on leaves the rebuilding to refresh().
    void followSettings(const AppSettings& settings);

    // Brings the index in line with the history (entries to embed, vectors to drop).
    void refresh(const QList<ClipItem>& history);
    void refresh(const HistorySequence& history);
    // What a refresh reads of the history.
    struct Eligible {
        std::vector<std::pair<QUuid, QString>> items; // entries whose text is indexed, with that text
        QSet<QUuid> ids;                              // their ids
        QSet<QUuid> historyIds;                       // every id of the history
    };
    std::optional<MeaningSnapshot> snapshot();
    Q_INVOKABLE bool isAvailable() const;
    void clear();

    // Entries of `among` closest in meaning to `to`: plain text entries with a current vector,
    // scoring at least `floor` and at least `relative` × the best score, best first.
    QList<ClipItem> similar(const ClipItem& to, const QList<ClipItem>& among, int limit, float floor, float relative);

    int indexed() const { return m_indexed; }
    int eligible() const { return m_eligible; }
    bool isWorking() const { return m_isWorking; }

    // For observers and tests.
    qsizetype entryCount() const { return m_vectors.size(); }
    std::optional<Entry> entry(const QUuid& id) const;
    std::shared_ptr<EmbeddingModel> heldModel() const { return m_model; }
    QString filePath() const;

    static std::optional<QString> indexText(const ClipItem& item);
    static std::optional<QString> pictureWords(const ClipItem& item);
    // The first 2000 characters (grapheme clusters) of a text.
    static QString indexedText(const QString& indexText);
    // 64-bit FNV-1a of the UTF-8 bytes.
    static quint64 hash(QStringView text);
    static bool isPlainText(const ClipItem& item);

    // The plain bytes of the index file: the magic, the record count, then per entry its id, text
    // hash and vector. A file that is not one or has the wrong size decodes to nothing; a record
    // holding a value that is not finite is left out, so that its entry is embedded again.
    static QByteArray encodeFile(const MeaningVectors& vectors);
    static std::optional<MeaningVectors> decodeFile(QByteArrayView bytes);

Q_SIGNALS:
    void indexedChanged();
    void eligibleChanged();
    void isWorkingChanged();

private:
    struct WorkItem {
        QUuid id;
        QString text;
    };
    struct BatchResult {
        QUuid id;
        quint64 hash;
        std::vector<float> vector;
    };

    void refreshWith(const Eligible& eligible);
    std::shared_ptr<EmbeddingModel> loadedModel();
    void scheduleUnload();
    void releaseWeights();
    bool saveToDisk();
    void loadFromDisk();
    bool meaningSearchOn() const;
    // The hash of the item's indexed text, from the cache when its index text is unchanged.
    quint64 textHashOf(const QUuid& id, const QString& indexText);
    bool hasCurrentVector(const QUuid& id, const QString& indexText);
    void runBatch(quint64 generation, std::shared_ptr<std::vector<WorkItem>> work, size_t first, int done,
                  std::shared_ptr<EmbeddingModel> model);
    void finishTask(quint64 generation);
    void setIndexed(int v);
    void setEligible(int v);
    void setWorking(bool v);

    Clock& m_clock;
    int m_indexed = 0;
    int m_eligible = 0;
    bool m_isWorking = false;
    MeaningVectors m_vectors;
    QHash<QUuid, MeaningTextHash> m_textHashes;
    std::optional<QString> m_directory;
    std::optional<Vault> m_vault;
    std::shared_ptr<EmbeddingModel> m_model;
    bool m_modelFailed = false;
    quint64 m_taskGeneration = 0; // identifies the running task; 0 when idle
    quint64 m_nextGeneration = 0;
    TimerHandle m_unloadTask;
    bool m_dirty = false;
    std::function<std::optional<QString>()> m_locator;
    std::function<bool()> m_meaningSearch;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // background work checks it before touching the index
};

} // namespace larkspan
