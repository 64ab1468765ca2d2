#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace larkspan::TableConverter {

enum class Format { tsv, csv, markdown, html };

using Rows = std::vector<QStringList>;

// A table read from text: at least two rows, the first (the header) with at least two cells, and
// every row as wide as the first.
struct Table {
    Rows rows;
    Format format = Format::tsv;
    bool operator==(const Table&) const = default;
};

// Reads an HTML table, a Markdown pipe table, tab- or comma-separated values; nothing when the text
// holds no table.
std::optional<Table> parse(const QString& text);

QString markdown(const Rows& rows);
QString html(const Rows& rows);
// Comma-separated values: cells holding a comma, a quotation mark or a line break are quoted.
QString csv(const Rows& rows);

// HTML character references and the named entities amp, lt, gt, quot, apos, nbsp.
QString decodeEntities(const QString& text);

} // namespace larkspan::TableConverter
