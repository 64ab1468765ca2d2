/*
 * Keeps the tail of the typed text and finds the snippet keyword that ends it. SnippetMatcher owns
 * the bounded buffer and overwrites characters as they leave it; SnippetKeywordIndex is built from
 * a snippet list and walked from the buffer's end backwards. Matches are positions in a list, so
 * an index's answer only holds for the list it was built from, in the same order.
 */
#include "snippets/SnippetMatcher.h"

#include "snippets/Graphemes.h"
#include "snippets/Snippet.h"

#include <algorithm>

namespace larkspan {

// Node 0 is the root and is there from the start. Keywords go in last unit first, so ";ab" and
// ";cb" share the node for b and part after it.
SnippetKeywordIndex::SnippetKeywordIndex(const QList<Snippet>& snippets)
{
    for (qsizetype position = 0; position < snippets.size(); ++position) {
        const QString& keyword = snippets[position].keyword;
        if (keyword.isEmpty())
            continue;
        qint32 node = 0;
        for (qsizetype i = keyword.size() - 1; i >= 0; --i) {
            const char16_t unit = keyword[i].unicode();
            qint32 next = child(node, unit);
            if (next < 0) {
                next = qint32(m_nodes.size());
                Node added;
                added.unit = unit;
                // Links are indexes, not pointers, because push_back may move the nodes. The new
                // node goes to the front of its parent's child list.
                added.nextSibling = m_nodes[node].firstChild;
                m_nodes.push_back(added);
                m_nodes[node].firstChild = next;
            }
            node = next;
        }
        // Of equal keywords the earliest in the list keeps the node.
        if (m_nodes[node].snippet < 0)
            m_nodes[node].snippet = qint32(position);
    }
}

qint32 SnippetKeywordIndex::child(qint32 node, char16_t unit) const
{
    for (qint32 c = m_nodes[node].firstChild; c >= 0; c = m_nodes[c].nextSibling) {
        if (m_nodes[c].unit == unit)
            return c;
    }
    return -1;
}

qsizetype SnippetKeywordIndex::match(QStringView text) const
{
    // The deepest keyword node passed is the longest keyword; each node keeps its first snippet.
    qsizetype found = -1;
    // With the keywords "b" and ";ab", the text "xab" passes b and a, stops at x and gives "b";
    // "x;ab" goes one node further and gives ";ab".
    qint32 node = 0;
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        node = child(node, text[i].unicode());
        if (node < 0)
            break;
        if (m_nodes[node].snippet >= 0)
            found = m_nodes[node].snippet;
    }
    return found;
}

SnippetMatcher::SnippetMatcher()
{
    // Room for 256 code units, so that ordinary typing needs no new allocation.
    m_buffer.reserve(4 * capacity);
}

SnippetMatcher::~SnippetMatcher()
{
    wipe(m_buffer);
}

void SnippetMatcher::wipe(QString& text)
{
    if (text.isEmpty())
        return;
    std::fill(text.begin(), text.end(), QChar(u'\0'));
    // Truncating keeps the allocation, and with it the reserved room.
    text.truncate(0);
}

void SnippetMatcher::clear()
{
    wipe(m_buffer);
}

void SnippetMatcher::dropFront(qsizetype count)
{
    QChar* units = m_buffer.data();
    const qsizetype size = m_buffer.size();
    std::copy(units + count, units + size, units);
    // After the move the last count units still hold old characters; they must be zeroed before
    // truncating puts them out of reach.
    std::fill(units + size - count, units + size, QChar(u'\0'));
    m_buffer.truncate(size - count);
}

void SnippetMatcher::append(QStringView typed)
{
    // Growth is handled here because a reallocation inside QString would free the old block with
    // its characters still in it.
    if (m_buffer.size() + typed.size() > m_buffer.capacity()) {
        // A longer buffer (many combining marks): the old one is overwritten before it goes.
        QString larger;
        larger.reserve(2 * (m_buffer.size() + typed.size()));
        larger.append(QStringView(m_buffer));
        wipe(m_buffer);
        m_buffer.swap(larger);
    }
    m_buffer.append(typed);
    if (m_buffer.size() <= capacity)
        return;
    // Below U+0300 (no combining marks, no surrogates) every unit is one character.
    bool simple = true;
    for (QChar c : std::as_const(m_buffer)) {
        if (c.unicode() >= 0x300) {
            simple = false;
            break;
        }
    }
    if (simple)
        dropFront(m_buffer.size() - capacity);
    else {
        const std::vector<qsizetype> at = Graphemes::boundaries(m_buffer);
        const qsizetype characters = qsizetype(at.size()) - 1;
        // The boundary at this index starts the oldest character to keep: with 66 characters it is
        // at[2].
        if (characters > capacity)
            dropFront(at[characters - capacity]);
    }
}

void SnippetMatcher::removeLast()
{
    if (m_buffer.isEmpty())
        return;
    const std::vector<qsizetype> at = Graphemes::boundaries(m_buffer);
    // The last boundary is the end of the text, so the one before it starts the last character; a
    // letter goes together with its combining marks.
    const qsizetype from = at[at.size() - 2];
    std::fill(m_buffer.begin() + from, m_buffer.end(), QChar(u'\0'));
    m_buffer.truncate(from);
}

qsizetype SnippetMatcher::match(const QList<Snippet>& snippets) const
{
    qsizetype best = -1;
    for (qsizetype i = 0; i < snippets.size(); ++i) {
        const QString& keyword = snippets[i].keyword;
        if (keyword.isEmpty() || !m_buffer.endsWith(keyword))
            continue;
        // The strict comparison lets the earlier snippet win among equally long keywords.
        if (best < 0 || Graphemes::count(keyword) > Graphemes::count(snippets[best].keyword))
            best = i;
    }
    return best;
}

} // namespace larkspan
