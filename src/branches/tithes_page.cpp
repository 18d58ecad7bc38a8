/*
 * Sets up the tithe ledger: a specification of texts, form fields, branch filter and saving is
 * built once and passed to ContributionLedger, which does the work. The page class adds no
 * behaviour of its own here.
 */
#include "tithes_page.h"

namespace {

// Texts are given as a localisation key with the Swahili wording beside it.
LedgerSpec tithesSpec()
{
    using Kind = LedgerFieldKind;
    LedgerSpec s;
    s.objectName = QStringLiteral("tithesPage");
    s.title = {QStringLiteral("tithesTitle"), QStringLiteral("Fungu la Kumi")};
    // The filter works on the record key "tawi", the same key the form's branch field fills;
    // renaming one means renaming the other.
    s.filters = {{QStringLiteral("branchFilter"), {QStringLiteral("searchByBranch"), QStringLiteral("Tafuta kwa Tawi")},
                  QStringLiteral("tawi")}};
    s.cardStyle = LedgerSpec::CardStyle::Tithe;
    s.formHeading = {QStringLiteral("enterTitheInfo"), QStringLiteral("Weka Taarifa za Fungu")};
    const LedgerText required{QStringLiteral("fieldRequired"), QStringLiteral("Sehemu hii inahitajika kuwa na thamani")};
    // The entries are filled by position, so the order inside each one must follow the field
    // type's declaration; {} leaves a part at its default.
    s.fields = {
        {Kind::Member, QStringLiteral("jina"), QStringLiteral("memberField"),
         {QStringLiteral("memberNameLabel"), QStringLiteral("Jina la MWANAJUMUIYA")}, ui::Icon::Person,
         {QStringLiteral("memberNameHint"), QStringLiteral("Gusa kuchagua au kusajili")}, required,
         {QStringLiteral("chooseMemberError"), QStringLiteral("Tafadhali chagua au sajili MWANAJUMUIYA!")}},
        {Kind::Text, QStringLiteral("tawi"), QStringLiteral("branchField"),
         {QStringLiteral("branchInfoLabel"), QStringLiteral("Taarifa za Tawi (Faragha)")}, ui::Icon::Building, {},
         {QStringLiteral("fieldRequired"), QStringLiteral("Jaza jina la tawi")}, {}},
        {Kind::Date, QStringLiteral("tarehe"), QStringLiteral("dateField"),
         {QStringLiteral("titheDateLabel"), QStringLiteral("Tarehe aliyotoa Fungu")}, ui::Icon::Calendar,
         {QStringLiteral("chooseDateShort"), QStringLiteral("Chagua Tarehe")}, required,
         {QStringLiteral("chooseTitheDateError"), QStringLiteral("Tafadhali chagua tarehe ya fungu la 10!")}},
        {Kind::Amount, QStringLiteral("kiasi"), QStringLiteral("amountField"),
         {QStringLiteral("titheAmountLabel"), QStringLiteral("Kiasi cha Fungu (TSH)")}, ui::Icon::Money, {},
         {{}, QStringLiteral("Jaza kiasi")}, {}},
    };
    s.button = {QStringLiteral("submit"), QStringLiteral("Wasilisha")};
    s.buttonObjectName = QStringLiteral("submitButton");
    s.members = ledger_data::samplePeople();
    s.save = LedgerSpec::Save::Append;
    // The text is looked up when the message is needed, not when the page is built, and the saved
    // record is not used in it.
    s.savedMessage = [](const LedgerRecord&) {
        return LedgerText{QStringLiteral("titheSavedSuccess"), QStringLiteral("Fungu la kumi limewasilishwa kikamilifu!")}.text();
    };
    s.savedKind = SnackBar::Kind::Success;
    return s;
}

} // namespace

// The specification is complete before the base class is constructed, so the base constructor can
// rely on all of it.
TithesPage::TithesPage(QWidget* parent)
    : ContributionLedger(tithesSpec(), parent)
{
}
