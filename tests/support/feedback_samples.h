#pragma once
// Sample questionnaire submissions of both form versions, and the analysis a server computes
// from them. Shared by the feedback tests, the development back-end and the benchmark.
#include "platform/json_values.h"

namespace feedback_samples {

// `count` submissions with ids from `firstId`: every third of the older form, the others of
// the second form (most with their answers as JSON, some as comment lines); names include
// letters outside ASCII, and every seventh submission carries a long extra comment.
Json rows(int count, qint64 firstId = 1);

// A second-form row with the given answers as JSON.
Json v2Row(qint64 id, const Json& answers, const QString& createdAt = QStringLiteral("2026-11-02 09:15:00"));
// An older-form row.
Json legacyRow(qint64 id, const QString& name, const QString& region, const QString& rating);

// The `data` object of the analytics script for these rows (summary, V2 ids and count lists,
// the older form's count lists and the zones).
Json analytics(const Json& rows);

// A long comment of about `characters` characters, in sentences, ending with `lastWord`.
QString longComment(int characters, const QString& lastWord = QStringLiteral("MWISHO"));

} // namespace feedback_samples
