#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <vector>

// Finds date and time phrases in English text: "tomorrow at 3pm", "Monday, Dec 14 10:00-11:30",
// "14 December 2026", "2026-12-14", "12/14/2026", "noon", "in 2 hours", "30 minutes ago" ...
// Relative phrases are resolved against `now` in the local time zone; a date without a time is
// taken at noon. Numeric day-and-month dates are read in the order of the given locale's short
// date format (month first for the C locale), or in the other order when only that one is a date.
namespace larkspan::DateRecognizer {

struct Match {
    qsizetype start = 0; // UTF-16 range of the phrase in the text
    qsizetype end = 0;
    QDateTime date;
    double duration = 0; // seconds; 0 when the phrase names no end
};

std::vector<Match> find(const QString& text, const QDateTime& now, const QLocale& locale = QLocale());

} // namespace larkspan::DateRecognizer
