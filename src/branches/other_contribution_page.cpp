/*
 * Describes one contribution list as a LedgerSpec and hands it to ContributionLedger, which
 * supplies the page's behaviour.
 */
#include "other_contribution_page.h"

#include "local_contribution_spec.h"

namespace {

LedgerSpec otherSpec()
{
    LedgerSpec s = local_contribution::baseSpec(true, true);
    s.objectName = QStringLiteral("otherContributionPage");
    s.title = {{}, QStringLiteral("Michango Mingine")};
    s.entries = ledger_data::sampleEntries({QStringLiteral("8000"), QStringLiteral("4000"), QStringLiteral("10000"),
                                            QStringLiteral("9000"), QStringLiteral("6000")},
                                           QStringLiteral("Aprili"));
    s.monthAtStart = false;
    return s;
}

} // namespace

// otherSpec() runs before the title member is initialised, because the base is constructed first,
// so the spec cannot depend on the title passed in.
OtherContributionPage::OtherContributionPage(QString title, QWidget* parent)
    : ContributionLedger(otherSpec(), parent)
    , title(std::move(title))
{
}
