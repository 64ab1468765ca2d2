#pragma once

#include <QList>
#include <QString>

#include <vector>

namespace larkspan {

struct Snippet;

// The keywords of a snippet list arranged for suffix matching: a trie over the keywords read
// backwards, so that finding every keyword that ends the typed text costs one step per character
// of the longest such keyword, however many snippets there are.
class SnippetKeywordIndex {
public:
    SnippetKeywordIndex() = default;
    explicit SnippetKeywordIndex(const QList<Snippet>& snippets);

    // The list position of the snippet whose keyword ends `text`: the longest such keyword, and of
    // equally long ones the first in list order; -1 when none does. Keywords are compared exactly,
    // UTF-16 unit by unit.
    qsizetype match(QStringView text) const;

    bool isEmpty() const { return m_nodes.size() <= 1; }

private:
    struct Node {
        char16_t unit = 0;
        qint32 firstChild = -1;
        qint32 nextSibling = -1;
        qint32 snippet = -1; // the first snippet in list order whose keyword ends here
    };
    qint32 child(qint32 node, char16_t unit) const;
    std::vector<Node> m_nodes{Node{}};
};

// The last typed characters (at most 64 user-perceived characters), held in memory only: in one
// buffer that is never given back to the allocator with characters in it (they are overwritten
// when dropped, and before a larger buffer takes over).
class SnippetMatcher {
public:
    static constexpr qsizetype capacity = 64;

    SnippetMatcher();
    ~SnippetMatcher();
    SnippetMatcher(const SnippetMatcher&) = delete;
    SnippetMatcher& operator=(const SnippetMatcher&) = delete;

    const QString& buffer() const { return m_buffer; }
    // Appends typed characters and drops the oldest beyond the capacity.
    void append(QStringView typed);
    // Removes the last character (a Backspace).
    void removeLast();
    void clear();

    // The position in `snippets` of the snippet whose keyword ends the buffer (longest keyword,
    // then list order), or -1. A list scan; the expander matches through an index.
    qsizetype match(const QList<Snippet>& snippets) const;
    qsizetype match(const SnippetKeywordIndex& index) const { return index.match(m_buffer); }

    // Overwrites the characters of `text` (not shared with another string) and empties it.
    static void wipe(QString& text);

private:
    // Drops the first `count` code units.
    void dropFront(qsizetype count);
    QString m_buffer;
};

} // namespace larkspan
