#include "window/TextDiff.h"

#include <QHash>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <vector>

namespace larkspan::TextDiff {

namespace {

QList<QStringView> split(const QString& text, QChar separator)
{
    QList<QStringView> tokens;
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = text.indexOf(separator, start);
        if (at < 0) {
            tokens.append(QStringView(text).mid(start));
            return tokens;
        }
        tokens.append(QStringView(text).mid(start, at - start));
        start = at + 1;
    }
}

// The token's NFC form; most tokens already are, and are returned as they are.
QString normalised(QStringView token)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return token.toString();
    const icu::UnicodeString source(false, reinterpret_cast<const UChar*>(token.utf16()), int32_t(token.size()));
    if (nfc->quickCheck(source, status) == UNORM_YES && U_SUCCESS(status))
        return token.toString();
    status = U_ZERO_ERROR;
    const icu::UnicodeString result = nfc->normalize(source, status);
    if (U_FAILURE(status))
        return token.toString();
    return QString(reinterpret_cast<const QChar*>(result.getBuffer()), result.length());
}

// Myers' greedy forward search over a[0, n) and b[0, m), keeping each round's furthest points
// to walk the path back. Marks removed a and inserted b; false when more than `maxEdits` are needed.
bool myers(const int* a, int n, const int* b, int m, int maxEdits, std::vector<char>& removed,
           std::vector<char>& inserted, int aOffset, int bOffset)
{
    const int most = std::min(n + m, maxEdits);
    std::vector<std::vector<int>> trace; // trace[d][k + d]: furthest x on diagonal k after d edits
    trace.reserve(std::min(most + 1, 64));
    int found = -1;
    for (int d = 0; d <= most && found < 0; ++d) {
        std::vector<int> v(size_t(2 * d + 1), 0);
        const std::vector<int>* prev = d > 0 ? &trace.back() : nullptr;
        auto prevAt = [&](int k) { return (*prev)[size_t(k + d - 1)]; };
        for (int k = -d; k <= d; k += 2) {
            int x;
            if (d == 0)
                x = 0;
            else if (k == -d || (k != d && prevAt(k - 1) < prevAt(k + 1)))
                x = prevAt(k + 1);
            else
                x = prevAt(k - 1) + 1;
            int y = x - k;
            while (x < n && y < m && a[x] == b[y]) {
                ++x;
                ++y;
            }
            v[size_t(k + d)] = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
        trace.push_back(std::move(v));
    }
    if (found < 0)
        return false;

    int x = n;
    int y = m;
    for (int d = found; d > 0; --d) {
        const std::vector<int>& prev = trace[size_t(d - 1)];
        auto prevAt = [&](int k) { return prev[size_t(k + d - 1)]; };
        const int k = x - y;
        const bool down = k == -d || (k != d && prevAt(k - 1) < prevAt(k + 1));
        const int prevK = down ? k + 1 : k - 1;
        const int prevX = prevAt(prevK);
        const int prevY = prevX - prevK;
        if (down)
            inserted[size_t(bOffset + prevY)] = 1;
        else
            removed[size_t(aOffset + prevX)] = 1;
        x = prevX;
        y = prevY;
    }
    return true;
}

} // namespace

bool byLines(const QString& oldText, const QString& newText)
{
    return oldText.contains(u'\n') || newText.contains(u'\n');
}

Result compare(const QString& oldText, const QString& newText, const Limits& limits)
{
    const QChar separator = byLines(oldText, newText) ? QChar(u'\n') : QChar(u' ');
    const QList<QStringView> oldTokens = split(oldText, separator);
    const QList<QStringView> newTokens = split(newText, separator);
    const int n = int(oldTokens.size());
    const int m = int(newTokens.size());

    std::vector<char> removed(size_t(n), 0);
    std::vector<char> inserted(size_t(m), 0);
    Result result;

    const bool tooMany = oldTokens.size() > limits.maxTokens || newTokens.size() > limits.maxTokens;
    int start = 0;
    int endOld = n;
    int endNew = m;
    if (!tooMany) {
        // Tokens become numbers, one per distinct normalised text.
        QHash<QString, int> numbers;
        auto number = [&](QStringView token) {
            const QString key = normalised(token);
            auto it = numbers.constFind(key);
            if (it != numbers.constEnd())
                return *it;
            const int id = int(numbers.size());
            numbers.insert(key, id);
            return id;
        };
        std::vector<int> a(static_cast<size_t>(n));
        std::vector<int> b(static_cast<size_t>(m));
        for (int i = 0; i < n; ++i)
            a[size_t(i)] = number(oldTokens[i]);
        for (int j = 0; j < m; ++j)
            b[size_t(j)] = number(newTokens[j]);
        while (start < n && start < m && a[size_t(start)] == b[size_t(start)])
            ++start;
        while (endOld > start && endNew > start && a[size_t(endOld - 1)] == b[size_t(endNew - 1)]) {
            --endOld;
            --endNew;
        }
        // Every token without a partner on the other side is an edit: when even that count is
        // past the bound, the search cannot succeed and is not started.
        std::vector<int> balance(numbers.size(), 0);
        for (int i = start; i < endOld; ++i)
            ++balance[size_t(a[size_t(i)])];
        int common = 0;
        for (int j = start; j < endNew; ++j) {
            if (balance[size_t(b[size_t(j)])] > 0) {
                --balance[size_t(b[size_t(j)])];
                ++common;
            }
        }
        const int fewestEdits = (endOld - start) + (endNew - start) - 2 * common;
        result.bounded = fewestEdits > limits.maxEdits
                         || !myers(a.data() + start, endOld - start, b.data() + start, endNew - start, limits.maxEdits,
                                   removed, inserted, start, start);
    }
    if (tooMany || result.bounded) {
        result.bounded = true;
        std::fill(removed.begin() + start, removed.begin() + endOld, 1);
        std::fill(inserted.begin() + start, inserted.begin() + endNew, 1);
    }

    QList<Segment>& out = result.segments;
    out.reserve(n + m);
    int i = 0;
    int j = 0;
    for (;;) {
        while (i < n && removed[size_t(i)]) {
            out.append({Kind::removed, oldTokens[i].toString()});
            ++i;
        }
        if (j >= m)
            break;
        if (inserted[size_t(j)]) {
            out.append({Kind::added, newTokens[j].toString()});
            ++j;
        } else if (i < n) {
            out.append({Kind::same, oldTokens[i].toString()});
            ++i;
            ++j;
        } else {
            break;
        }
    }
    return result;
}

QList<Segment> segments(const QString& oldText, const QString& newText)
{
    return compare(oldText, newText).segments;
}

Counts counts(const QList<Segment>& segments)
{
    Counts c;
    for (const Segment& s : segments) {
        if (s.kind == Kind::added)
            ++c.added;
        else if (s.kind == Kind::removed)
            ++c.removed;
    }
    return c;
}

QString attributedHtml(const QList<Segment>& segments, bool byLines, const Style& style)
{
    // Written directly rather than through QTextDocument, whose export grows faster than the
    // text: every character of the entries is escaped, blanks are kept by pre-wrap, and each line
    // of a line-by-line difference is a line break.
    const QString removedOpen = QStringLiteral("<s><font color=\"%1\">").arg(style.removed.name());
    const QString addedOpen = QStringLiteral("<u><font color=\"%1\">").arg(style.added.name());
    QString html;
    qsizetype size = 128;
    for (const Segment& s : segments)
        size += s.text.size() + 32;
    html.reserve(size);
    html += QStringLiteral("<html><body style=\"white-space: pre-wrap; font-family: monospace;\">");
    const QString separator = byLines ? QStringLiteral("<br>") : QStringLiteral(" ");
    // A long difference is drawn with each run of same-kind tokens as one styled span (the
    // separators inside it styled too): the viewer's layout grows with the number of spans, and
    // thousands of them would hold the window up for most of a second.
    const bool mergeRuns = segments.size() > kSeparateSpansUpTo;
    for (qsizetype i = 0; i < segments.size();) {
        const Kind kind = segments.at(i).kind;
        qsizetype end = i + 1;
        if (mergeRuns) {
            while (end < segments.size() && segments.at(end).kind == kind)
                ++end;
        }
        QString text;
        for (qsizetype j = i; j < end; ++j) {
            if (j > i)
                text += separator;
            text += segments.at(j).text.toHtmlEscaped();
        }
        if (i > 0)
            html += separator;
        switch (kind) {
        case Kind::same: html += text; break;
        case Kind::removed: html += removedOpen + text + QStringLiteral("</font></s>"); break;
        case Kind::added: html += addedOpen + text + QStringLiteral("</font></u>"); break;
        }
        i = end;
    }
    html += QStringLiteral("</body></html>");
    return html;
}

QString plainText(const QList<Segment>& segments, bool byLines)
{
    QString out;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (i > 0)
            out += byLines ? QChar(u'\n') : QChar(u' ');
        out += segments.at(i).text;
    }
    return out;
}

} // namespace larkspan::TextDiff
