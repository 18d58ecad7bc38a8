/*
 * Builds three PDF reports from feedback rows: one submission in full, a numbered list with
 * shortened answers, and a list of extra comments. Each builder gets its document, with header and
 * footer, from makeDocument, then adds boxes and paragraphs in reading order and returns the
 * document. FeedbackForms decides for each row whether values come from the V2 answers or from the
 * row's columns, so its last reset must match the rows passed in. The lists print their rows as
 * given, without filtering or sorting.
 */
#include "feedback_pdf.h"

using namespace katiba_feedback;

namespace feedback_pdf {

namespace {

const QColor kDarkBlue(0x0D, 0x47, 0xA1);
const QColor kRule(0xB0, 0xBE, 0xC5);
const QColor kGrey(0x61, 0x61, 0x61);
const QColor kInfoBackground(0xE1, 0xF5, 0xFE);
const QColor kFieldBackground(0xFA, 0xFA, 0xFA);
const QColor kText(0x21, 0x21, 0x21);

QString pdfTextOf(const Json& row, const char* key)
{
    return json::text(json::field(row, key));
}

PdfDocument makeDocument(const QMarginsF& margins, const QString& title, const QString& rightText)
{
    PdfDocument::PageSetup setup;
    setup.pageSize = QPageSize(QPageSize::A4);
    setup.orientation = QPageLayout::Portrait;
    setup.margins = margins;
    PdfDocument doc(setup);
    doc.setTitle(title);
    PdfHeader header;
    header.title = title;
    header.titleStyle = PdfTextStyle{14, true, kDarkBlue};
    header.rightText = rightText;
    header.rightStyle = PdfTextStyle{10, false, kText};
    header.ruleColor = kRule;
    header.ruleWidth = 1;
    doc.setHeader(header);
    PdfFooter footer;
    // Hands over the function itself, not a text, so the page number and page count can be filled
    // in for each page.
    footer.text = footerText;
    footer.style = PdfTextStyle{9, false, kGrey};
    footer.alignment = Qt::AlignRight;
    doc.setFooter(footer);
    return doc;
}

PdfBox infoBox(QList<PdfParagraph> content)
{
    PdfBox box;
    box.style.background = kInfoBackground;
    box.style.radius = 6;
    box.style.padding = 10;
    box.content = std::move(content);
    box.spaceAfter = 10;
    return box;
}

PdfBox entryBox(QList<PdfParagraph> content)
{
    PdfBox box;
    box.style.border = kRule;
    box.style.borderWidth = 1;
    box.style.radius = 6;
    box.style.padding = 8;
    box.content = std::move(content);
    box.spaceAfter = 6;
    return box;
}

// The last parameter is the gap below the line. The last line of a box passes 0, so that the gap
// does not add to the box's padding.
PdfParagraph line(const QString& text, double size = 10, bool bold = false, QColor color = kText, double after = 2)
{
    return PdfParagraph{text, PdfTextStyle{size, bold, color}, 0, after};
}

PdfParagraph heading(const QString& text)
{
    return PdfParagraph{text, PdfTextStyle{12, true, kText}, 6, 6};
}

// The fields of one section: a box for each field whose value is not blank, or the note that
// there is nothing to show.
void addFields(PdfDocument& doc, const QList<QPair<QString, QString>>& fields)
{
    // Set per call, so each section without a filled field gets its own note: a V2 row with basic
    // answers alone shows it under the second heading.
    bool any = false;
    for (const auto& [label, value] : fields) {
        const QString v = value.trimmed();
        if (v.isEmpty())
            continue;
        any = true;
        PdfBox box;
        box.style.background = kFieldBackground;
        box.style.border = kRule;
        box.style.borderWidth = 1;
        box.style.radius = 6;
        box.style.padding = 7;
        box.content = {line(label, 10, true, kDarkBlue, 3), line(v, 11, false, kText, 0)};
        box.spaceAfter = 5;
        doc.addBox(box);
    }
    if (!any)
        doc.addParagraph(line(QStringLiteral("Hakuna taarifa za kuonesha kwenye sehemu hii."), 10, false, kGrey, 6));
}

// The key list sets the order, as a QHash keeps none. An absent answer is skipped here, and one
// that is present but blank is dropped later in addFields.
QList<QPair<QString, QString>> v2Fields(const V2Answers& answers, const QStringList& keys)
{
    QList<QPair<QString, QString>> out;
    for (const QString& key : keys) {
        // The comment lines can bring "form_version" in as an answer; it marks the version and is
        // not a question to print.
        if (key == QLatin1String("form_version") || !answers.contains(key))
            continue;
        out.append({v2AnswerLabel(key), answers.value(key)});
    }
    return out;
}

} // namespace

// A time of 21:30 UTC prints as 00:30 of the next day where the local clock is three hours ahead.
// In the pattern "MM" is the month and "mm" the minutes.
QString exportTime(const QDateTime& when)
{
    return when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString footerText(int page, int pageCount)
{
    return QStringLiteral("Ukurasa ") + QString::number(page) + QStringLiteral(" / ") + QString::number(pageCount);
}

// A V2 row is named from its answers alone, without personName's step back to the row's full_name
// column.
QString singleSubmissionName(const Json& row, FeedbackForms& forms)
{
    const QString name = forms.isV2Row(row) ? forms.parseV2Answers(row).value(QStringLiteral("full_name")).trimmed()
                                            : pdfTextOf(row, "full_name").trimmed();
    return name.isEmpty() ? QStringLiteral("Bila jina") : name;
}

PdfDocument singleSubmission(const Json& row, FeedbackForms& forms)
{
    const bool v2 = forms.isV2Row(row);
    const V2Answers answers = v2 ? forms.parseV2Answers(row) : V2Answers();
    const QString name = singleSubmissionName(row, forms);
    // A missing or unreadable id becomes 0 and, like other ids not above 0, is shown as "-" in the
    // header.
    const qint64 id = rowId(row).value_or(0);
    PdfDocument doc = makeDocument(QMarginsF(28, 28, 28, 24), QStringLiteral("RIPOTI YA MAONI YA KATIBA"),
                                   QStringLiteral("ID: ") + (id > 0 ? QString::number(id) : QStringLiteral("-")));
    const QString created = pdfTextOf(row, "created_at").trimmed();
    doc.addBox(infoBox({line(name, 13, true, kText, 4),
                        line(QStringLiteral("Aina ya Fomu: ") + (v2 ? QStringLiteral("Katiba V2") : QStringLiteral("Katiba Legacy"))),
                        line(QStringLiteral("Muda wa kutuma: ") + (created.isEmpty() ? QStringLiteral("-") : created), 10, false, kText, 0)}));
    // The V2 sections take values from the parsed answers, the legacy section from the row's
    // columns. Both leave the dropping of blank values to addFields.
    if (v2) {
        doc.addParagraph(heading(QStringLiteral("Hatua 1/2: Maswali ya Msingi")));
        addFields(doc, v2Fields(answers, v2BasicKeys()));
        doc.addParagraph(heading(QStringLiteral("Hatua 2/2: Maoni ya Kina ya Katiba")));
        addFields(doc, v2Fields(answers, v2DetailKeys()));
    } else {
        doc.addParagraph(heading(QStringLiteral("Taarifa za Maoni")));
        QList<QPair<QString, QString>> fields;
        for (const LabelledKey& f : legacyPdfFields())
            fields.append({f.label, pdfTextOf(row, f.key)});
        addFields(doc, fields);
    }
    return doc;
}

// The filter and zone texts are printed, not applied: the caller passes rows already chosen, and
// the header's total is the number of those rows.
PdfDocument filteredExport(const QList<Json>& rows, FeedbackForms& forms, const QString& time, const QString& filterShown,
                           const QString& zoneShown)
{
    PdfDocument doc = makeDocument(QMarginsF(24, 24, 24, 20), QStringLiteral("RIPOTI YA MAONI YA KATIBA"),
                                   QStringLiteral("Jumla: ") + QString::number(rows.size()));
    doc.addBox(infoBox({line(QStringLiteral("Muda wa export: ") + time), line(QStringLiteral("Filter jina: ") + filterShown),
                        line(QStringLiteral("Kanda: ") + zoneShown, 10, false, kText, 0)}));
    // Counts positions in this list from 1; it is not the row's id.
    int number = 0;
    for (const Json& row : rows) {
        ++number;
        const bool v2 = forms.isV2Row(row);
        const V2Answers answers = v2 ? forms.parseV2Answers(row) : V2Answers();
        // For a V2 row this reads the answers with no step back to the columns; name and region go
        // through FeedbackForms, which has one.
        auto value = [&](const char* key) {
            return (v2 ? answers.value(QString::fromLatin1(key)) : pdfTextOf(row, key)).trimmed();
        };
        QList<PdfParagraph> content;
        content.append(line(QString::number(number) + QStringLiteral(". ") + forms.personName(row), 11, true, kText, 3));
        content.append(line(QStringLiteral("Aina ya fomu: ") + (v2 ? QStringLiteral("V2") : QStringLiteral("Legacy"))));
        // Leaves a line out entirely when its text is empty, so the entry's last line varies from
        // row to row.
        auto optional = [&](const QString& label, const QString& text) {
            if (!text.isEmpty())
                content.append(line(label + text));
        };
        optional(QStringLiteral("Mkoa: "), forms.personRegion(row));
        optional(QStringLiteral("Kanda: "), value("denomination"));
        optional(QStringLiteral("Tathmini: "), value("overall_rating"));
        optional(QStringLiteral("Muda: "), pdfTextOf(row, "created_at").trimmed());
        // Long answers are cut to 220 characters here, while singleSubmission prints them whole.
        optional(QStringLiteral("Pendekezo: "), valuePreview(value("amendment_suggestion")));
        optional(QStringLiteral("Sababu: "), valuePreview(value("suggestion_reason")));
        optional(QStringLiteral("Maoni ya ziada: "), valuePreview(value("extra_comments")));
        // The name and form lines are always added, so last() has an element; whichever line came
        // last loses its gap.
        content.last().spaceAfter = 0;
        doc.addBox(entryBox(content));
    }
    return doc;
}

// A row without a comment is not skipped: it still gets a box, with an empty last line. The caller
// must pass just the rows wanted.
PdfDocument extraComments(const QList<Json>& rows, FeedbackForms& forms, const QString& time)
{
    PdfDocument doc = makeDocument(QMarginsF(24, 24, 24, 20), QStringLiteral("RIPOTI YA MAONI YA ZIADA"),
                                   QStringLiteral("Jumla: ") + QString::number(rows.size()));
    doc.addParagraph(line(QStringLiteral("Muda wa export: ") + time, 10, false, kText, 8));
    int number = 0;
    for (const Json& row : rows) {
        ++number;
        const QString region = forms.personRegion(row);
        const QString created = pdfTextOf(row, "created_at").trimmed();
        // Region and time share one line and show "-" when empty, unlike filteredExport, which
        // leaves such lines out. The comment is printed uncut.
        doc.addBox(entryBox({line(QString::number(number) + QStringLiteral(". ") + forms.personName(row), 11, true, kText, 3),
                             line(QStringLiteral("Mkoa: ") + (region.isEmpty() ? QStringLiteral("-") : region)
                                      + QStringLiteral(" | Muda: ") + (created.isEmpty() ? QStringLiteral("-") : created),
                                  10, false, kText, 4),
                             line(forms.extraCommentText(row), 10, false, kText, 0)}));
    }
    return doc;
}

} // namespace feedback_pdf
