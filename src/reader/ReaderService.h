#pragma once

#include "reader/ReaderWire.h"

namespace larkspan {

// What the reader process does with one request of the program (reader/ReaderWire.h): reads the
// picture or document it carries (reader/DirectReading.h) and makes the answer, with the request's
// id. A request that breaks the form is answered with an error, as is one whose reading failed;
// only running out of memory (std::bad_alloc) passes out of it. Blocks while it works.
namespace ReaderService {

ReaderWire::Frame answer(const ReaderWire::Frame& request);

// The answer saying that the request with `header`'s id failed with `sentence`.
ReaderWire::Frame failure(const QJsonObject& header, const QString& sentence);

} // namespace ReaderService

} // namespace larkspan
