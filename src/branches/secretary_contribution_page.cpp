/*
 * Fills a LedgerSpec with this ledger's texts, five sample amounts and month, then passes it to
 * ContributionLedger, which does the rest.
 */
#include "secretary_contribution_page.h"

#include "local_contribution_spec.h"

namespace {

LedgerSpec secretarySpec()
{
    LedgerSpec s = local_contribution::baseSpec(true, true);
    s.objectName = QStringLiteral("secretaryContributionPage");
    s.title = {QStringLiteral("secretaryContributionTitle"), QStringLiteral("Mchango wa Katibu Mkuu")};
    s.entries = ledger_data::sampleEntries({QStringLiteral("5000"), QStringLiteral("3000"), QStringLiteral("7000"),
                                            QStringLiteral("6000"), QStringLiteral("4000")},
                                           QStringLiteral("Aprili"));
    s.monthAtStart = true;
    return s;
}

} // namespace

// The base takes the finished spec during construction, so a change to the ledger's texts or
// entries belongs in secretarySpec(), not in this body.
SecretaryContributionPage::SecretaryContributionPage(QWidget* parent)
    : ContributionLedger(secretarySpec(), parent)
{
}
