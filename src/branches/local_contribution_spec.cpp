/*
 * Fills a LedgerSpec with the common filters, fields, texts and save behaviour and returns it by
 * value, so a caller can change its own copy before handing it on. Title, form heading, sample
 * entries and member list stay at their defaults here.
 */
#include "local_contribution_spec.h"

namespace local_contribution {

LedgerSpec baseSpec(bool lookUp, bool withMonth)
{
    using Kind = LedgerFieldKind;
    // With lookUp false the key stays empty, which is what makes a LedgerText fixed; the built-in
    // text is filled in either way.
    auto t = [lookUp](const char* key, const char* builtIn) {
        return LedgerText{lookUp ? QString::fromLatin1(key) : QString(), QString::fromUtf8(builtIn)};
    };
    LedgerSpec s;
    s.filters = {{QStringLiteral("branchFilter"), t("searchByBranch", "Tafuta kwa Tawi"), QStringLiteral("tawi")},
                 {QStringLiteral("nameFilter"), t("searchByName", "Tafuta kwa Jina"), QStringLiteral("jina")}};
    s.cardStyle = LedgerSpec::CardStyle::Contribution;
    s.statusLabel = t("statusLabel", "Status: ");
    // The error texts of these three have an empty key, so they stay fixed even when lookUp is
    // true. The record keys jina and tawi are also the ones the two filters search.
    s.fields = {
        {Kind::Text, QStringLiteral("jina"), QStringLiteral("believerNameField"), t("believerNameLabel", "Jina la Muumini"),
         std::nullopt, {}, {{}, QStringLiteral("Jaza jina")}, {}},
        {Kind::Text, QStringLiteral("tawi"), QStringLiteral("secretNameField"), t("secretNameLabel", "Jina la Faragha"),
         std::nullopt, {}, {{}, QStringLiteral("Jaza jina la faragha")}, {}},
        {Kind::Amount, QStringLiteral("kiasi"), QStringLiteral("amountField"), t("amountGivenLabel", "Kiasi alichotoa"),
         std::nullopt, {}, {{}, QStringLiteral("Jaza kiasi")}, {}},
    };
    if (withMonth)
        s.fields << LedgerField{Kind::Month, QStringLiteral("mwezi"), QStringLiteral("monthField"),
                                t("paymentMonthLabel", "Mwezi wa Malipo"), std::nullopt, {},
                                t("choosePaymentMonthError", "Chagua mwezi wa malipo"), {}};
    s.fields << LedgerField{Kind::Status, QStringLiteral("status"), QStringLiteral("statusField"), {}, std::nullopt, {}, {}, {}};
    s.statusFull = t("statusFull", "Chote");
    s.statusDiscount = t("statusDiscount", "Punguzo");
    s.button = t("save", "Hifadhi");
    s.buttonObjectName = QStringLiteral("saveButton");
    s.buttonRadius = 12;
    s.save = LedgerSpec::Save::Append;
    const LedgerText saved = t("contributionSavedSuccess", "Mchango umehifadhiwa!");
    // The lambda keeps its own copy of the text because s is local to this function, and it calls
    // text() at each save instead of once here.
    s.savedMessage = [saved](const LedgerRecord&) { return saved.text(); };
    s.savedKind = SnackBar::Kind::Default;
    return s;
}

} // namespace local_contribution
