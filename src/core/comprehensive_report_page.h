#pragma once
// The report hub: the main reports as cards, each opening its screen above the hub. A card is
// offered only to a user whom the dashboard's own rule for that screen admits (its permission
// keys and its settings switch), so the hub is never a way round the dashboard.
#include "platform/json_values.h"

#include <QStringList>
#include <QWidget>

class PageScaffold;
class QLabel;
class QVBoxLayout;

class ComprehensiveReportPage : public QWidget {
    Q_OBJECT
public:
    explicit ComprehensiveReportPage(Json currentUser, QWidget* parent = nullptr);

    // The entries of the cards, in their order (the screens' ids in the table of screens).
    static QStringList cardEntryIds();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Rebuilds the cards from currentUser, the settings and the current language.
    void build();
    // The entries of the cards the user is offered now.
    QStringList offeredIds() const;

    Json currentUser;
    PageScaffold* m_scaffold;
    QLabel* m_heading;
    QVBoxLayout* m_cards;
    QStringList m_builtIds; // the entries of the cards shown
};
