/*
 * Fills a LedgerSpec with fixed sample amounts and a message built from the entered record, then
 * hands it to ContributionLedger in the constructor; the page adds no behaviour of its own.
 */
#include "annual_offering_page.h"

#include "local_contribution_spec.h"

namespace {

LedgerSpec annualSpec()
{
    LedgerSpec s = local_contribution::baseSpec(false, false);
    s.objectName = QStringLiteral("annualOfferingPage");
    s.title = {{}, QStringLiteral("Fungu la Mwaka")};
    s.entries = ledger_data::sampleEntries({QStringLiteral("12000"), QStringLiteral("8000"), QStringLiteral("25000"),
                                            QStringLiteral("17000"), QStringLiteral("9000")},
                                           QString());
    s.save = LedgerSpec::Save::ShowOnly;
    // The record is read by the keys jina, tawi, kiasi and status, so these must match the form's
    // field keys. The lambda captures nothing, so it stays valid after annualSpec() returns.
    s.savedMessage = [](const LedgerRecord& r) {
        return QStringLiteral("Imehifadhiwa: ") + r.value(QStringLiteral("jina")) + QStringLiteral(", Faragha: ")
               + r.value(QStringLiteral("tawi")) + QStringLiteral(", Kiasi: ") + r.value(QStringLiteral("kiasi"))
               + QStringLiteral(", Status: ") + r.value(QStringLiteral("status"));
    };
    return s;
}

} // namespace

AnnualOfferingPage::AnnualOfferingPage(QWidget* parent)
    : ContributionLedger(annualSpec(), parent)
{
}
