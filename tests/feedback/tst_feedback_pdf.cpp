// The three PDF exports made from the screen and read back with pdftotext and pdfinfo: page
// size, fonts, header and footer of every page, the information and entry boxes, a long
// comment running over a page break, file names and folders, the share facility and the
// closing message with its "Fungua" action.
#include "feedback_fixture.h"
#include "support/test_registry.h"

#include <QRegularExpression>

using namespace feedback_testing;

namespace {

// Turns each run of white space, line breaks included, into one blank and drops the blanks at both
// ends. An expected sentence then matches wherever the PDF wrapped it: "Jina  Kamili\n Asha"
// becomes "Jina Kamili Asha".
QString collapse(QString text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.replace(blanks, QStringLiteral(" ")).trimmed();
}

// The text of every page with the header and footer lines taken out.
QString bodyText(const QString& path, int pages)
{
    QString out;
    // Pages are numbered from 1, the same way the footers count them.
    for (int p = 1; p <= pages; ++p) {
        for (const QString& line : pdfText(path, p).split(QLatin1Char('\n'))) {
            // The capitals "RIPOTI YA MAONI" begin both header titles checked below, and the match
            // is case-sensitive. The whole line goes, with anything the text extraction put beside
            // the title. Without this, a comment that crosses a page break would have a footer and
            // a header in its middle and could not be found as one string.
            if (line.contains(QStringLiteral("RIPOTI YA MAONI")) || line.trimmed().startsWith(QStringLiteral("Ukurasa ")))
                continue;
            // split() took the line break away. Putting it back keeps the last word of one line
            // apart from the first word of the next, until collapse() makes it a blank.
            out += line + QLatin1Char('\n');
        }
    }
    return collapse(out);
}

// Checks the header and the footer "Ukurasa n / N" of every page.
void checkPages(const QString& path, const QString& title, const QString& right)
{
    // A check that fails in here leaves this helper, not the test that called it. The test is
    // marked as failed, but its next lines still run.
    const int pages = pdfPages(path);
    // With a count of zero the loop would not run, and the helper would pass with nothing checked.
    QVERIFY(pages >= 1);
    for (int p = 1; p <= pages; ++p) {
        const QString text = pdfText(path, p);
        // The start of the page's text goes into the failure message, because that is where a
        // wrong header shows.
        QVERIFY2(text.contains(title), qPrintable(QStringLiteral("page %1: %2").arg(p).arg(text.left(300))));
        QVERIFY2(text.contains(right), qPrintable(QStringLiteral("page %1").arg(p)));
        // Page 2 of a three-page export must read "Ukurasa 2 / 3", so the exporter has to know the
        // total before it finishes the first footer.
        const QString footer = QStringLiteral("Ukurasa %1 / %2").arg(p).arg(pages);
        QVERIFY2(text.contains(footer), qPrintable(QStringLiteral("page %1 lacks %2").arg(p).arg(footer)));
    }
}

} // namespace

class FeedbackPdfTest : public QObject {
    Q_OBJECT

private slots:
    // Exports the unfiltered list once and reads that one PDF with several tools: name, paper,
    // fonts, page frames, boxes, and then the share call and the message. The 60 sample rows and
    // one added row make the 61 that the header, the last box, the share text and the message must
    // all agree on.
    void filteredExportPagesAndBoxes()
    {
        Fixture f;
        f.rows = feedback_samples::rows(60);
        // Suggestions of exactly 220 and of 221 characters.
        Json edge = feedback_samples::legacyRow(900, QStringLiteral("Kipimo Mia Mbili"), QStringLiteral("TANGA"), QStringLiteral("Nzuri"));
        // The last letter differs from the rest to show where the cut falls. Z is character 220
        // and must survive; in the next line Q is character 221 and must be gone.
        edge["amendment_suggestion"] = std::string(219, 'a') + "Z";
        edge["suggestion_reason"] = std::string(220, 'b') + "Q";
        f.rows.push_back(edge);
        f.open();
        f.request();
        f.click(QStringLiteral("exportPdfButton"));
        // The first export of the run also loads the fonts: under the sanitizers on a busy
        // machine that took longer than the fixture's 15 s.
        QVERIFY(f.waitForMessageStarting(QStringLiteral("Export imekamilika (61 maoni)."), 60000));
        const QStringList files = f.pdfs(f.folders.downloadsPath());
        // Exactly one file: an export that left a second or a partial PDF in the folder would fail
        // here.
        QCOMPARE(files.size(), 1);
        const QString path = files.first();
        QVERIFY(QFileInfo(path).fileName().contains(QRegularExpression(QStringLiteral("^katiba_feedback_export_\\d{13}\\.pdf$"))));

        const QString info = pdfInfo(path);
        // A4 is about 595.28 x 841.89 points. The pattern takes 841 or 842, with or without
        // decimals, so rounding does not decide the result.
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+595(\\.\\d+)? x 84[12](\\.\\d+)? pts \\(A4\\)"))), qPrintable(info.mid(info.indexOf(QStringLiteral("Page size")))));
        const QString fonts = pdfFonts(path);
        QVERIFY2(fonts.contains(QStringLiteral("NimbusSans-Regular")) && fonts.contains(QStringLiteral("NimbusSans-Bold")), qPrintable(fonts));
        // The first two lines of the font table are its headings, so mid(2) skips them. In each
        // remaining row the first yes/no column says whether the font is embedded and has to be
        // "yes"; the two after it may be either, and the object number follows. An embedded font
        // lets the PDF look the same on a machine that lacks it.
        for (const QString& line : fonts.split(QLatin1Char('\n')).mid(2))
            if (!line.trimmed().isEmpty())
                QVERIFY2(line.contains(QRegularExpression(QStringLiteral("\\byes\\s+(yes|no)\\s+(yes|no)\\s+\\d+"))), qPrintable(line));

        const int pages = pdfPages(path);
        // At least three pages, so that checkPages() sees a first, a middle and a last page.
        QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
        checkPages(path, QStringLiteral("RIPOTI YA MAONI YA KATIBA"), QStringLiteral("Jumla: 61"));
        const QString text = bodyText(path, pages);
        // Just the first digits of the year are compared, since the time of the run changes.
        QVERIFY(text.contains(QStringLiteral("Muda wa export: 20")));
        QVERIFY(text.contains(QStringLiteral("Filter jina: Hakuna")));
        QVERIFY(text.contains(QStringLiteral("Kanda: Zote")));
        QVERIFY(text.contains(QStringLiteral("1. Asha Mwakyusa")));
        // The name and the form type stand next to each other once the line breaks are collapsed.
        // The Turkish letters also prove that the text survives the way into the PDF and back out.
        QVERIFY(text.contains(QStringLiteral("3. Zuhura Şükrü Aina ya fomu: Legacy")));
        QVERIFY(text.contains(QStringLiteral("2. José Mtemvu Aina ya fomu: V2")));
        // The added row was pushed last and carries the number 61, which shows that the numbering
        // ran on over the page breaks.
        QVERIFY(text.contains(QStringLiteral("61. Kipimo Mia Mbili")));
        // 220 characters whole; 221 cut to 220 and "...". A word wider than the line is wrapped
        // inside the word, which the text extraction shows as a break: compare without blanks.
        const QString joined = QString(text).remove(QLatin1Char(' '));
        QVERIFY(joined.contains(QStringLiteral("Pendekezo:") + QString(219, QLatin1Char('a')) + QLatin1Char('Z')));
        // A text of exactly 220 characters must not get the dots, so the cut starts above the
        // limit and not at it.
        QVERIFY(!joined.contains(QString(219, QLatin1Char('a')) + QStringLiteral("Z...")));
        QVERIFY(joined.contains(QStringLiteral("Sababu:") + QString(220, QLatin1Char('b')) + QStringLiteral("...")));
        QVERIFY(!joined.contains(QString(220, QLatin1Char('b')) + QLatin1Char('Q')));

        // Shared with its subject and text; the message names the file.
        QCOMPARE(f.share.calls.size(), 1);
        QCOMPARE(f.share.calls.first().filePath, path);
        QCOMPARE(f.share.calls.first().subject, QStringLiteral("Export ya Maoni ya Katiba"));
        QCOMPARE(f.share.calls.first().text, QStringLiteral("Export ya Maoni ya Katiba (61 maoni)"));
        QCOMPARE(f.messages.last(), QStringLiteral("Export imekamilika (61 maoni).\nFaili: ") + path);
        QCOMPARE(f.navigator.snackBar()->durationMs(), 0);
        f.click(QStringLiteral("snackBarAction"));
        // The opening may come after the click has returned. Waiting for it also makes sure that
        // first() below is not called on an empty list.
        QVERIFY(testing_support::waitUntil([&] { return !f.opener.opened.isEmpty(); }));
        QCOMPARE(f.opener.opened.first(), QUrl::fromLocalFile(path));
    }

    // The zone is chosen and the name is typed but not submitted, and the export must still follow
    // both. It has to do so from the rows already held, which the count of list requests proves.
    void filteredExportFollowsTheTypedFilterAndZone()
    {
        Fixture f;
        f.rows = feedback_samples::rows(24);
        f.open();
        f.request();
        f.chooseZone(QStringLiteral("KATI"));
        f.waitIdle();
        f.typeSearch(QStringLiteral("mtemvu"));
        // Counted after the zone and the search have been entered, so that requests caused by
        // those steps are not charged to the export.
        const int loads = f.count(isList);
        f.click(QStringLiteral("exportPdfButton"));
        QVERIFY(f.waitForMessageStarting(QStringLiteral("Export imekamilika (")));
        QCOMPARE(f.count(isList), loads);
        const QString path = f.pdfs(f.folders.downloadsPath()).last();
        const QString text = bodyText(path, pdfPages(path));
        // The line repeats the filter as it was typed, in small letters, while the row it found is
        // "José Mtemvu": the filter does not mind the case.
        QVERIFY(text.contains(QStringLiteral("Filter jina: mtemvu")));
        QVERIFY(text.contains(QStringLiteral("Kanda: KATI")));
        QVERIFY(text.contains(QStringLiteral("José Mtemvu")));
        QVERIFY(!text.contains(QStringLiteral("Asha Mwakyusa")));
    }

    // The filter line says what the exported rows were filtered by. A submitted search cleared
    // by keys: the list is loaded again for the empty field and all of it is exported; when
    // that load fails, the rows still held are those of the search, and the line names it.
    void theFilterLineSaysWhatTheRowsWereFilteredBy_data()
    {
        QTest::addColumn<bool>("reloadFails");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("filterLine");
        // All three rows are back after a good reload. In the second case the one row that matches
        // "Mtemvu 3" is still held, so the total is 1.
        QTest::newRow("loaded again") << false << "Jumla: 3" << "Filter jina: Hakuna";
        QTest::newRow("the load again failed") << true << "Jumla: 1" << "Filter jina: Mtemvu 3";
    }
    void theFilterLineSaysWhatTheRowsWereFilteredBy()
    {
        QFETCH(bool, reloadFails);
        QFETCH(QString, total);
        QFETCH(QString, filterLine);
        Fixture f;
        // Only the second name holds "Mtemvu 3", and the three rows differ in nothing but id and
        // name, so the totals 3 and 1 can come from the name search alone.
        f.rows = Json::array({feedback_samples::legacyRow(1, QStringLiteral("Asha Mwakyusa"), QStringLiteral("MBEYA"), QStringLiteral("Nzuri")),
                              feedback_samples::legacyRow(2, QStringLiteral("Juma Mtemvu 3"), QStringLiteral("MBEYA"), QStringLiteral("Nzuri")),
                              feedback_samples::legacyRow(3, QStringLiteral("Baraka Said"), QStringLiteral("MBEYA"), QStringLiteral("Nzuri"))});
        f.answerByQuery();
        f.open();
        f.request();
        f.typeSearch(QStringLiteral("Mtemvu 3"));
        f.submitSearch();
        f.waitIdle();
        // Set after the search has been answered, so the search itself succeeds and just the
        // reload that follows gets the 500.
        if (reloadFails)
            f.listHandler = [](const RecordedRequest&) { return FakeReply::json(Json::object(), 500); };
        const int loads = f.count(isList);
        f.typeSearch(QString());
        f.waitIdle();
        // Clearing the field by keys has to start exactly one load without a submit.
        QCOMPARE(f.count(isList), loads + 1);
        // The field is empty in both cases. The name in the failed case's filter line can
        // therefore not have been read from the field; it must belong to the rows held.
        QCOMPARE(f.find<QLineEdit>(QStringLiteral("nameSearchField"))->text(), QString());
        f.click(QStringLiteral("exportPdfButton"));
        QVERIFY(f.waitForMessageStarting(QStringLiteral("Export imekamilika (")));
        const QString path = f.pdfs(f.folders.downloadsPath()).last();
        // The whole text is read here, because bodyText() takes out the header lines and the total
        // is part of the header.
        const QString text = collapse(pdfText(path));
        QVERIFY2(text.contains(total), qPrintable(text.left(300)));
        QVERIFY2(text.contains(filterLine), qPrintable(text.left(300)));
        QVERIFY(text.contains(QStringLiteral("Juma Mtemvu 3")));
        QCOMPARE(text.contains(QStringLiteral("Baraka Said")), !reloadFails);
    }

    // One comment too long for a page, followed by six shorter ones, is exported from the extra
    // comments view. The text is then put together again from all pages and compared with the
    // comment that went in.
    void longCommentRunsOverPagesWithNothingLost()
    {
        Fixture f;
        Json rows = Json::array();
        // The marker is an easy thing to look for: missing on page 1, it shows that the comment
        // went on to a later page.
        const QString comment = feedback_samples::longComment(9000, QStringLiteral("NENO_LA_MWISHO"));
        Json row = feedback_samples::legacyRow(5, QStringLiteral("Ñañez Mrefu"), QStringLiteral("RUKWA"), QStringLiteral("Nzuri"));
        row["extra_comments"] = comment.toStdString();
        rows.push_back(row);
        for (int i = 0; i < 6; ++i) {
            // The ids run from 10 to 15 and so stay clear of the long row's id 5.
            Json other = feedback_samples::legacyRow(10 + i, QStringLiteral("Mtu ") + QString::number(i), QStringLiteral("MBEYA"), QStringLiteral("Nzuri"));
            other["extra_comments"] = feedback_samples::longComment(700).toStdString();
            rows.push_back(other);
        }
        f.rows = rows;
        f.open();
        f.request();
        f.click(QStringLiteral("extraCommentsButton"));
        f.click(QStringLiteral("extraCommentsExportButton"));
        QVERIFY(f.waitForMessageStarting(QStringLiteral("Ripoti ya maoni ya ziada imeandaliwa.")));
        const QString path = f.pdfs(f.folders.downloadsPath()).last();
        QVERIFY(QFileInfo(path).fileName().startsWith(QStringLiteral("katiba_maoni_ziada_")));
        const int pages = pdfPages(path);
        QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
        checkPages(path, QStringLiteral("RIPOTI YA MAONI YA ZIADA"), QStringLiteral("Jumla: 7"));
        // The long comment starts on page 1 and ends on a later page, whole.
        QVERIFY(pdfText(path, 1).contains(QStringLiteral("1. Ñañez Mrefu")));
        QVERIFY(!pdfText(path, 1).contains(QStringLiteral("NENO_LA_MWISHO")));
        const QString text = bodyText(path, pages);
        // The day is left out of the comparison; the region and the month are enough to show that
        // the information line is there.
        QVERIFY(text.contains(QStringLiteral("Mkoa: RUKWA | Muda: 2026-11-")));
        // Both sides went through collapse(), so wrapping does not matter, but a word lost or
        // repeated at a page break does.
        QVERIFY2(text.contains(collapse(comment)), "the long comment lost text at a page break");
        // The loop counts from 0, so "Mtu 5" is the sixth short row, and number 7 after the long
        // one.
        QVERIFY(text.contains(QStringLiteral("7. Mtu 5")));
        QCOMPARE(f.share.calls.last().subject, QStringLiteral("Ripoti ya maoni ya ziada"));
        QCOMPARE(f.share.calls.last().text, QStringLiteral("Ripoti ya maoni ya ziada (7)"));
    }

    // Three submissions, exported one after the other from their expanded rows: a V2 one with
    // answers to the first step alone, a V2 one without a name among its answers, and a legacy
    // one. The index given to expand() follows the order of the rows below.
    void singleSubmissionOfBothVersions()
    {
        Fixture f;
        Json onlyStepOne = feedback_samples::v2Row(44, Json{{"form_version", "KATIBA_V2"}, {"full_name", "Zuhura Şükrü"}, {"region", "Mbeya"}, {"gender", "Ke"}});
        // The name is missing from the answers and set in the row's own column instead, so the
        // export shows which of the two it reads.
        Json noAnswerName = feedback_samples::v2Row(45, Json{{"gender", "Me"}, {"retirement_age", "65"}});
        noAnswerName["full_name"] = "Row Name";
        Json legacy = feedback_samples::legacyRow(46, QStringLiteral("Daudi Mollel"), QStringLiteral("ARUSHA"), QStringLiteral("Nzuri"));
        // An id that is not a number has to appear as "ID: -" in the header.
        legacy["id"] = "x46";
        // Blanks count as no answer: the label of this field must not be printed at all, as the
        // last check of this test asserts.
        legacy["consent_use"] = "  ";
        f.rows = Json::array({onlyStepOne, noAnswerName, legacy});
        f.open();
        f.request();

        // The button is looked up inside the expanded row, as the same object name is used for the
        // other rows too.
        f.click(f.expand(0)->findChild<QPushButton*>(QStringLiteral("singlePdfButton")));
        QVERIFY(f.waitForMessageStarting(QStringLiteral("Ripoti ya mtu mmoja imeandaliwa.")));
        QString path = f.pdfs(f.folders.downloadsPath()).last();
        // Characters outside the plain letters become underscores, one for each run. In "Zuhura
        // Şükrü" the blank, Ş and ü together give one, "kr" stays, and the last ü gives another;
        // the second underscore at the end separates the digits.
        QVERIFY2(QFileInfo(path).fileName().contains(QRegularExpression(QStringLiteral("^katiba_maoni_Zuhura_kr__\\d{13}\\.pdf$"))), qPrintable(path));
        checkPages(path, QStringLiteral("RIPOTI YA MAONI YA KATIBA"), QStringLiteral("ID: 44"));
        QString text = bodyText(path, pdfPages(path));
        QVERIFY2(text.contains(QStringLiteral("Zuhura Şükrü Aina ya Fomu: Katiba V2 Muda wa kutuma: 2026-11-02 09:15:00")), qPrintable(text));
        // The three answers follow each other directly, so questions without an answer are left
        // out and not printed with an empty value.
        QVERIFY(text.contains(QStringLiteral("Hatua 1/2: Maswali ya Msingi Jina Kamili Zuhura Şükrü Jinsia Ke Mkoa Mbeya")));
        QVERIFY(text.contains(QStringLiteral("Hatua 2/2: Maoni ya Kina ya Katiba Hakuna taarifa za kuonesha kwenye sehemu hii.")));
        // The version key is among the stored answers but must not show up as one; the reader sees
        // "Katiba V2".
        QVERIFY(!text.contains(QStringLiteral("KATIBA_V2")));
        QCOMPARE(f.share.calls.last().text, QStringLiteral("Ripoti ya maoni ya katiba: Zuhura Şükrü"));
        QCOMPARE(f.share.calls.last().subject, QStringLiteral("Ripoti ya maoni ya katiba"));

        // A V2 submission without an answer name is "Bila jina", whatever the row's column says.
        f.click(f.expand(1)->findChild<QPushButton*>(QStringLiteral("singlePdfButton")));
        // The closing message starts like the one of the first export, so the number of share
        // calls is what tells that the second export is done.
        QVERIFY(testing_support::waitUntil([&] { return f.share.calls.size() == 2; }));
        path = f.share.calls.last().filePath;
        QVERIFY(QFileInfo(path).fileName().startsWith(QStringLiteral("katiba_maoni_Bila_jina_")));
        text = bodyText(path, pdfPages(path));
        QVERIFY(text.startsWith(QStringLiteral("Bila jina Aina ya Fomu: Katiba V2")));
        QVERIFY(text.contains(QStringLiteral("Umri wa kustaafu 65")));

        // A legacy submission whose id does not parse.
        f.click(f.expand(2)->findChild<QPushButton*>(QStringLiteral("singlePdfButton")));
        QVERIFY(testing_support::waitUntil([&] { return f.share.calls.size() == 3; }));
        path = f.share.calls.last().filePath;
        checkPages(path, QStringLiteral("RIPOTI YA MAONI YA KATIBA"), QStringLiteral("ID: -"));
        text = bodyText(path, pdfPages(path));
        QVERIFY(text.contains(QStringLiteral("Aina ya Fomu: Katiba Legacy")));
        QVERIFY(text.contains(QStringLiteral("Taarifa za Maoni Jina Kamili Daudi Mollel Jinsia Me Umri 36-50 Mkoa ARUSHA Kanda KATI")));
        QVERIFY(!text.contains(QStringLiteral("Ridhaa ya matumizi ya maoni")));
    }

    // Takes the export through its failures in turn. The steps build on each other, because the
    // folder switches and the opener's result stay as the step before left them.
    void foldersShareFailureAndWriteFailure()
    {
        Fixture f;
        f.rows = feedback_samples::rows(3);
        f.open();
        f.request();
        // No downloads folder: the documents folder; the share fails: the file stays.
        f.folders.hasDownloads = false;
        f.share.failure = QStringLiteral("xdg-email ilishindwa (3)");
        f.click(QStringLiteral("exportPdfButton"));
        QVERIFY(f.waitForMessageStarting(QStringLiteral("Export imekamilika (3 maoni).")));
        // value(0) gives an empty string when no PDF was written, so the next check reports it
        // instead of reading past the end of the list.
        const QString path = f.pdfs(f.folders.documentsPath()).value(0);
        QVERIFY(!path.isEmpty());
        // The message is compared in full: it carries a fixed note for the user, and the share
        // facility's own error text is not in it.
        QCOMPARE(f.messages.last(), QStringLiteral("Export imekamilika (3 maoni).\nFaili: ") + path
                                        + QStringLiteral("\n(Share haikufunguka, fungua faili moja kwa moja.)"));
        f.opener.defaultResult = false;
        f.click(QStringLiteral("snackBarAction"));
        QVERIFY(testing_support::waitUntil([&] { return !f.opener.opened.isEmpty(); }));
        QCOMPARE(f.opener.opened.first(), QUrl::fromLocalFile(path));
        // Gives a message about the failed opening time to appear, so that the next line can
        // assert that none does.
        QTest::qWait(20);
        QVERIFY(f.messages.last().startsWith(QStringLiteral("Export imekamilika")));

        // No folder at all.
        f.folders.hasDocuments = false;
        f.click(QStringLiteral("exportPdfButton"));
        QVERIFY(f.waitForMessage(QStringLiteral("Imeshindikana ku-export PDF: Exception: Hakuna folda ya kuhifadhi faili.")));
        // A folder that cannot be written.
        f.folders.hasDocuments = true;
        // Reading and entering the folder stay allowed but creating a file in it does not, so the
        // folder is found and the write fails.
        QFile::setPermissions(f.folders.documentsPath(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        f.click(f.expand(0)->findChild<QPushButton*>(QStringLiteral("singlePdfButton")));
        // The result is kept and not checked at once. A failing QVERIFY would return from the test
        // before the next line gives the write permission back.
        const bool failed = f.waitForMessageStarting(QStringLiteral("Imeshindikana kutengeneza PDF: Exception: "));
        QFile::setPermissions(f.folders.documentsPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // As root the folder's mode does not stop the write.
        if (!failed)
            QVERIFY(f.waitForMessageStarting(QStringLiteral("Ripoti ya mtu mmoja imeandaliwa.")));

        // Nothing with an extra comment.
        f.typeSearch(QStringLiteral("hakuna mtu"));
        f.click(QStringLiteral("extraCommentsButton"));
        QVERIFY(f.find(QStringLiteral("extraCommentsEmpty")));
    }

    void extraCommentsExportWithNothing()
    {
        Fixture f;
        // The row exists but has no extra comment, so the empty view depends on the comments and
        // not on the number of submissions. Without comments the export button is not there at
        // all, rather than disabled.
        f.rows = Json::array({feedback_samples::legacyRow(1, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"))});
        f.open();
        f.request();
        f.click(QStringLiteral("extraCommentsButton"));
        QVERIFY(f.find(QStringLiteral("extraCommentsEmpty")));
        QVERIFY(f.find(QStringLiteral("extraCommentsExportButton")) == nullptr);
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in this source and not in
// a header.
KELMO_TEST(FeedbackPdfTest)
#include "tst_feedback_pdf.moc"
