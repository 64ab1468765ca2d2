#pragma once

#include <QSet>
#include <QString>

namespace larkspan::SnippetKeyword {

// Words never chosen while another word qualifies.
const QSet<QString>& skip();

// A keyword for a snippet of `text`: ";" and the first 8 characters of its first memorable word
// (for a link, of the site's name), or ";snip". Callers make it unique.
QString candidate(const QString& text);

} // namespace larkspan::SnippetKeyword
