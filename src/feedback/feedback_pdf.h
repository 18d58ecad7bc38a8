#pragma once
// The three documents of the feedback report: one submission, the filtered submissions and
// their extra comments, laid out on A4 portrait with the report's header and page footer.
#include "feedback_data.h"
#include "platform/pdf_document.h"

#include <QDateTime>

namespace feedback_pdf {

// "2025-03-07 14:05:09" in local time.
QString exportTime(const QDateTime& when);
// "Ukurasa 2 / 5".
QString footerText(int page, int pageCount);

// The person's name on a single-submission document: the V2 answer or the legacy column,
// trimmed, "Bila jina" when empty.
QString singleSubmissionName(const Json& row, katiba_feedback::FeedbackForms& forms);
PdfDocument singleSubmission(const Json& row, katiba_feedback::FeedbackForms& forms);

PdfDocument filteredExport(const QList<Json>& rows, katiba_feedback::FeedbackForms& forms, const QString& exportTime,
                           const QString& filterShown, const QString& zoneShown);

PdfDocument extraComments(const QList<Json>& rows, katiba_feedback::FeedbackForms& forms, const QString& exportTime);

} // namespace feedback_pdf
