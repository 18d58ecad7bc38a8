#pragma once
// The constitution questionnaire's data as the feedback report reads it: request addresses,
// the two form versions and their answers, the key lists and labels, the server's analysis
// (summary, count lists, zone choices) and the small text rules the report and its PDFs share.
#include "platform/json_values.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace katiba_feedback {

// Answers of one second-version submission: key to text, both trimmed.
using V2Answers = QHash<QString, QString>;

// ---- Addresses

// The four bases every request tries in turn: the primary root, then its "php_api",
// "kdt/new/api" and "kdt/new/api/php_api" folders (none ends in "/").
QStringList feedbackBaseUrls();
// The public questionnaire page.
QString publicFormUrl();
// "&kanda=" and the encoded zone, or empty without a zone.
QString zonePart(const std::optional<QString>& kanda);
QString analyticsPath(const std::optional<QString>& kanda);
QString listPath(const std::optional<QString>& kanda, const QString& nameFilter);

// ---- Form versions and answers

// The row's `id` text parsed as a whole number; nothing when it does not parse.
std::optional<qint64> rowId(const Json& row);
// The V2 ids of an analysis object (`v2.v2RowIds`, ids above 0).
QSet<qint64> extractV2Ids(const Json& analytics);
// Whether a row is V2 by its id in `v2Ids`, its rating marker or its version line.
bool detectV2(const Json& row, const QSet<qint64>& v2Ids);

struct ParsedAnswers {
    V2Answers answers;
    bool fromJson = false;  // read from `v2_answers_json` (else from the `extra_comments` lines)
};
// Reads a row's V2 answers from `v2_answers_json`, else from the lines of `extra_comments`.
ParsedAnswers parseAnswers(const Json& row);

const QStringList& v2BasicKeys();
const QStringList& v2DetailKeys();
// The label of an answer key (the key itself when it has none).
QString v2AnswerLabel(const QString& key);

struct LabelledKey {
    QString label;
    const char* key;
};
// Lines of an expanded legacy tile, and the fields of a legacy single-submission PDF.
const QList<LabelledKey>& legacyTileFields();
const QList<LabelledKey>& legacyPdfFields();

// ---- Analysis

struct Summary {
    qint64 total = 0;
    qint64 v2Total = 0;
    qint64 legacyTotal = 0;
};
Summary summaryOf(const Json& analytics);

struct CountEntry {
    QString label;
    qint64 count = 0;
};
// A count list: its object elements; absent or not an array gives none.
QList<CountEntry> countList(const Json& list);
// count * 100 / denominator with one decimal; "0.0" when the denominator is not above 0.
QString percentText(qint64 count, qint64 denominator);
// "Ndiyo: 3 (37.5%)".
QString chipText(const CountEntry& entry, qint64 denominator);

struct GroupCard {
    QString title;
    const char* key;
};
const QList<GroupCard>& v2GroupCards();
const QList<GroupCard>& legacyGroupCards();

// Zone choices from the analysis's `denomination` labels.
QStringList kandaOptions(const Json& analytics);
// The choice shown for the selected zone, in the choice's own letter case; nothing when none matches.
std::optional<QString> resolvedSelectedKanda(const QStringList& options, const std::optional<QString>& selected);

// ---- Text rules

// Every run of characters outside A-Z, a-z and 0-9 becomes one "_"; at most 60 characters.
QString safeName(const QString& name);
// Line feeds become blanks, trimmed; longer than 220 characters: the first 220 and "...".
QString valuePreview(const QString& text);
QString nonEmptyOrDash(const QString& text);

// ---- Per-load state: the version of each row and the answers read from comment lines.

class FeedbackForms {
public:
    // Starts a new load's processing: the V2 ids of its analysis, the caches emptied and the
    // version of every row with an integer id stored.
    void reset(const QSet<qint64>& v2Ids, const QList<Json>& rows);
    // The V2 ids of the analysis in force (the reply shown).
    void setV2Ids(const QSet<qint64>& v2Ids) { m_v2Ids = v2Ids; }

    bool isV2Row(const Json& row) const;
    V2Answers parseV2Answers(const Json& row);

    QString personName(const Json& row);
    QString personRegion(const Json& row);
    QString extraCommentText(const Json& row);
    // The name filter: `filter` trimmed and lower-cased is found in the name or region.
    bool matchesNameFilter(const Json& row, const QString& filter);

    const QHash<qint64, bool>& v2RowCache() const { return m_v2RowCache; }
    const QHash<qint64, V2Answers>& v2AnswersCache() const { return m_v2AnswersCache; }

private:
    QSet<qint64> m_v2Ids;
    QHash<qint64, bool> m_v2RowCache;
    QHash<qint64, V2Answers> m_v2AnswersCache;
};

} // namespace katiba_feedback
