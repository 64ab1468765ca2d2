#pragma once

#include "api/Wire.h"

namespace larkspan::ReplyLimit {

// The largest reply line the connector writes: safely under the client's limit of 1,000,000 bytes,
// so that a legitimate reply always reaches the client.
constexpr qsizetype kReplyBudget = 900000;

// `reply` whose encoded line fits in `budget` bytes. When the result holds an "entries" list that
// is too large, the longest texts are cut further (at character boundaries, marked with
// "truncated": true); when even short texts would not fit, entries are dropped from the end.
APIResponse bounded(APIResponse reply, qsizetype budget = kReplyBudget);

} // namespace larkspan::ReplyLimit
