#pragma once
// The member sheet of the members report: one member row's whole record with its profile
// and fingerprint pictures, the edit button (locked without the edit right), the edit button
// of the spiritual-status line and "Angalia Biometria". The sheet only shows the row and
// reports what was pressed; the report carries the actions out and calls refresh() after it
// changes the row.
#include "platform/json_values.h"

#include <QFrame>
#include <QList>
#include <QPair>
#include <QPointer>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

class MemberSheet : public QFrame {
    Q_OBJECT
public:
    MemberSheet(std::shared_ptr<Json> member, bool canEdit, std::optional<QString> profileUrl,
                std::optional<QString> fingerUrl, QWidget* parent = nullptr);

    const std::shared_ptr<Json>& member() const { return m_member; }

    // The detail lines, top to bottom: member key, translation key (empty when the label is
    // fixed) and built-in label.
    struct DetailRow {
        const char* key;
        const char* labelKey;
        const char* label;
    };
    static const QList<DetailRow>& detailRows();
    // The value shown for a row: the value's text form, or "-" when missing or empty.
    static QString detailValue(const Json& member, const char* key);

    // Brings every line in line with the row.
    void refresh();

signals:
    void editRequested();
    void spiritualEditRequested();
    void verifyRequested();

private:
    QWidget* _detailRow(const DetailRow& row);
    void loadPicture(QLabel* target, const QString& url, bool circle);

    std::shared_ptr<Json> m_member;
    bool m_canEdit;
    std::optional<QString> m_profileUrl;
    std::optional<QString> m_fingerUrl;
    QLabel* m_avatar = nullptr;
    QLabel* m_title = nullptr;
    QList<QPair<const char*, QLabel*>> m_values;
    QList<QPair<const DetailRow*, QLabel*>> m_labels;
    QPushButton* m_editButton = nullptr;
    QLabel* m_fingerHeading = nullptr;
    QLabel* m_finger = nullptr;
    QPushButton* m_verifyButton = nullptr;
};
