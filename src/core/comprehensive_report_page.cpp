/*
 * Shows the report cards a user may open and opens the chosen report above the hub. A fixed table
 * names the cards by screen id, and offeredIds() filters it through the same ScreenEntry rule that
 * the dashboard uses. build() throws the cards away and makes them anew, at construction and on a
 * change of language or theme; showEvent() calls it again only when the offered ids have changed.
 * m_builtIds records what the last build showed and is what that comparison rests on. The screen
 * catalogue has to be installed first, since an id that is not in it gets no card.
 */
#include "comprehensive_report_page.h"

#include "app_localizations.h"
#include "dashboard_navigation.h"
#include "locale_provider.h"
#include "system_settings_service.h"
#include "theme_provider.h"
#include "ui/labels.h"
#include "ui/app_bar.h"
#include "ui/card_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// One row of the card table. The id must match a screen's id in the catalogue exactly; the labels
// hold a translation key with a built-in text and are turned into words at each build.
struct Card {
    const char* entryId;
    EntryLabel title;
    EntryLabel subtitle;
    ui::Icon icon;
};

const QList<Card>& cards()
{
    // The list is built once, yet the cards follow the language, because EntryLabel looks its text
    // up on each call. The MaliZoteReportsPage labels have an empty key and so show their built-in
    // text in every language.
    static const QList<Card> list{
        {"ReportsPage",
         {QStringLiteral("comprehensiveMembersReportTitle"), QStringLiteral("Ripoti ya Wanajumuiya")},
         {QStringLiteral("comprehensiveMembersReportSubtitle"), QStringLiteral("Orodha na takwimu za WANAJUMUIYA wote")},
         ui::Icon::People},
        {"UserManagementPage",
         {QStringLiteral("comprehensiveUsersReportTitle"), QStringLiteral("Ripoti ya Watumiaji (Users)")},
         {QStringLiteral("comprehensiveUsersReportSubtitle"), QStringLiteral("Orodha na takwimu za watumiaji wa mfumo")},
         ui::Icon::AdminPanel},
        {"MaliZoteReportsPage",
         {QString(), QStringLiteral("Ripoti ya Mali Zote (Pamoja)")},
         {QString(), QStringLiteral("Inaonyesha mali zote za Kitaifa, Kanda, Kanda Ndogo na Tawi, pamoja na entries za Nyingi")},
         ui::Icon::Inventory},
        {"MaliKitaifaReportsPage",
         {QStringLiteral("comprehensiveAssetsReportTitle"), QStringLiteral("Ripoti ya Mali Kitaifa")},
         {QStringLiteral("comprehensiveAssetsReportSubtitle"), QStringLiteral("Ripoti na takwimu za mali kitaifa")},
         ui::Icon::Summary},
    };
    return list;
}

// A label that lets mouse events through, so a press on the icon or the text reaches the card
// button beneath it. Plain text format keeps a string with markup characters from being read as
// rich text.
QLabel* passive(QWidget* parent, const QString& objectName)
{
    auto* l = new QLabel(parent);
    l->setObjectName(objectName);
    l->setTextFormat(Qt::PlainText);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

} // namespace

// A user value that is not a JSON object is replaced by an empty object, which carries no role and
// no permissions. The later code can then rely on currentUser being an object.
ComprehensiveReportPage::ComprehensiveReportPage(Json user, QWidget* parent)
    : QWidget(parent)
    , currentUser(user.is_object() ? std::move(user) : Json::object())
    , m_scaffold(new PageScaffold(QString(), this))
{
    setObjectName(QStringLiteral("comprehensiveReportPage"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(m_scaffold);

    auto* body = new QVBoxLayout(m_scaffold->body());
    body->setContentsMargins(20, 20, 20, 24);
    body->setSpacing(14);
    m_heading = new QLabel(m_scaffold->body());
    m_heading->setObjectName(QStringLiteral("comprehensiveReportHeading"));
    QFont f = m_heading->font();
    f.setPointSizeF(f.pointSizeF() * 1.5);
    f.setBold(true);
    m_heading->setFont(f);
    body->addWidget(m_heading);
    // The cards have a layout of their own, so build() can empty it completely without removing
    // the heading or the stretch below.
    m_cards = new QVBoxLayout();
    m_cards->setSpacing(12);
    body->addLayout(m_cards);
    body->addStretch(1);

    connect(&LocaleProvider::instance(), &LocaleProvider::localeChanged, this, &ComprehensiveReportPage::build);
    connect(&ThemeProvider::instance(), &ThemeProvider::themeChanged, this, &ComprehensiveReportPage::build);
    build();
}

// Gives the whole table, whatever the user's rights; offeredIds() is the filtered counterpart.
QStringList ComprehensiveReportPage::cardEntryIds()
{
    QStringList ids;
    for (const Card& c : cards())
        ids << QString::fromLatin1(c.entryId);
    return ids;
}

void ComprehensiveReportPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Settings fetched meanwhile apply when the hub shows again. The same cards are kept as
    // they are: the card that opened the report just closed gets the focus back.
    if (offeredIds() != m_builtIds)
        build();
}

// Rights and settings are read afresh on each call, so the answer can change while the hub is
// open. The ids come out in table order, which lets showEvent() compare the two lists directly.
QStringList ComprehensiveReportPage::offeredIds() const
{
    const Access access = Access::of(currentUser);
    const SystemSettings settings = SystemSettingsService::cache();
    QStringList ids;
    for (const Card& c : cards()) {
        const QString id = QString::fromLatin1(c.entryId);
        const ScreenEntry* entry = findScreenEntry(id);
        if (entry && entry->opens(access, settings))
            ids << id;
    }
    return ids;
}

void ComprehensiveReportPage::build()
{
    const QString title = AppLocalizations::text(QStringLiteral("comprehensiveReportTitle"), QStringLiteral("Ripoti Kuu ya App"));
    m_scaffold->appBar()->setTitle(title);
    m_heading->setText(title);

    const style::Colours& colours = style::colours();

    // Remembered by name, not by pointer, because the loop below deletes the widget itself. The
    // new card with the same object name gets the focus at the end.
    QWidget* focused = focusWidget();
    const QString focusedName = focused ? focused->objectName() : QString();
    // takeAt() hands over the layout item but not its widget, so both are deleted here.
    while (QLayoutItem* item = m_cards->takeAt(0)) {
        delete item->widget();
        delete item;
    }

    // Stored before the cards are made, so the loop and the next showEvent() work from the same
    // answer.
    m_builtIds = offeredIds();
    for (const Card& c : cards()) {
        const QString id = QString::fromLatin1(c.entryId);
        if (!m_builtIds.contains(id))
            continue;
        auto* card = new ThemedCardButton(ThemedCardButton::Kind::Card, m_scaffold->body());
        card->setProperty("reportCard", true);
        card->setObjectName(QStringLiteral("hubCard") + id);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(16, 14, 16, 14);
        row->setSpacing(14);
        auto* icon = passive(card, QStringLiteral("cardIcon"));
        // The pixmap has the theme's colour painted into it, which is why a theme change needs a
        // rebuild and not just a repaint.
        icon->setPixmap(ui::icon(c.icon, colours.brandText).pixmap(32));
        icon->setFixedSize(32, 32);
        row->addWidget(icon, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(3);
        auto* titleLabel = passive(card, QStringLiteral("cardTitle"));
        titleLabel->setText(c.title.text());
        titleLabel->setWordWrap(true);
        QFont tf = titleLabel->font();
        tf.setBold(true);
        tf.setPointSizeF(tf.pointSizeF() * 1.1);
        titleLabel->setFont(tf);
        texts->addWidget(titleLabel);
        auto* subtitle = passive(card, QStringLiteral("cardSubtitle"));
        subtitle->setText(c.subtitle.text());
        subtitle->setWordWrap(true);
        ui::setTone(subtitle, QStringLiteral("muted"));
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        auto* arrow = passive(card, QStringLiteral("cardArrow"));
        arrow->setPixmap(ui::icon(ui::Icon::ChevronRight, colours.mutedText).pixmap(20));
        arrow->setFixedSize(20, 20);
        row->addWidget(arrow, 0, Qt::AlignVCenter);
        // The button has no text of its own, so assistive tools need the title given here.
        card->setAccessibleName(c.title.text());
        // The hub waits for nothing; the screen is created when its card is pressed.
        connect(card, &QAbstractButton::clicked, this, [this, id] { pushScreen(this, createScreen(id, ScreenArgs{currentUser})); });
        m_cards->addWidget(card);
        // Shown at once, so that the card can take the focus in the next step when the hub is
        // already on screen.
        card->show();
        if (card->objectName() == focusedName)
            card->setFocus();
    }
}
