#pragma once
// Member editing: one member's stored details prefilled, changed and saved to the primary
// server's update_member.php, or the member deleted through delete_member.php after a
// confirmation. The caller's may-edit flag decides whether save and delete are carried out.
// The page closes itself with the result true after a save and "deleted" after a deletion;
// awaitResult() hands that result to the screen that opened it.
#include "platform/json_values.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class PageScaffold;
namespace ui {
class BusyButton;
}

class EditMemberPage : public QWidget {
    Q_OBJECT
public:
    EditMemberPage(Json member, qint64 requesterUserId, bool canEdit, QWidget* parent = nullptr);
    ~EditMemberPage() override;

    const Json member;
    const qint64 requesterUserId;
    const bool canEdit;

    // The result of the page: true after a save, the text "deleted" after a deletion, and an
    // invalid value when the page went away otherwise (the back arrow).
    static QCoro::Task<QVariant> awaitResult(QPointer<EditMemberPage> page);

    // The 32 member keys the page edits, in the order the save body sends them after `id`
    // and `requester_user_id`.
    static const QStringList& bodyKeys();
    // The branch names of a branch-list reply: `jina_tawi` of each element, trimmed, blanks
    // and repeats dropped, sorted by character codes. Throws when the reply cannot be read.
    static QStringList readBranchNames(const QString& body);

signals:
    // Emitted just before the page closes itself with a result.
    void closedWithResult(const QVariant& result);

private:
    enum class Kind { Text, Region, District, Services, Branch, Special };
    struct Field {
        const char* key;
        const char* labelKey; // empty: the label is fixed
        const char* label;
        Kind kind;
    };
    static const QList<Field>& fields();

    void buildView();
    void refresh();
    // The save and delete buttons show whether their request runs.
    void showRequestsBusy();
    QWidget* heading(const QString& objectName);
    QWidget* _faraghaDropdownField(const QString& key, const Field& field);
    QWidget* _kelmoServicesField(const Field& field);
    QWidget* specialStatusBox();

    QString value(const QString& key) const { return m_values.value(key); }
    void setValue(const QString& key, const QString& text);
    QString label(const Field& field) const;

    QStringList _mikoaOptions() const;
    QStringList _wilayaOptions() const;
    void chooseRegion(const QString& region);
    void chooseDistrict(const QString& district);

    QCoro::Task<void> _fetchFaraghaOptions();
    QCoro::Task<void> pickFaragha(QString key);
    QCoro::Task<void> _showKelmoServicesSelector();
    QCoro::Task<void> chooseSpecialStatus();
    QCoro::Task<void> _updateData();
    QCoro::Task<void> _deleteMember();
    Json saveBody() const;
    void closeWith(const QVariant& result);
    void showMessage(const QString& text, int kind);

    // The controllers: one text per member key.
    QHash<QString, QString> m_values;
    std::optional<QString> _selectedRegion;
    std::optional<QString> _selectedDistrict;
    QStringList _faraghaOptions;
    bool _isLoadingFaragha = false;
    QStringList _selectedServices;
    bool m_closing = false;
    // A save, a delete is under way; a further press of the same button is ignored until it ends.
    bool m_saving = false;
    bool m_deleting = false;

    // Widgets that follow the state.
    PageScaffold* m_scaffold = nullptr;
    QHash<QString, QLineEdit*> m_lineEdits;
    QHash<QString, QLabel*> m_captions;
    QList<QPair<QLabel*, std::pair<QString, QString>>> m_headings;
    QComboBox* m_regionBox = nullptr;
    QComboBox* m_districtBox = nullptr;
    QHash<QString, QPushButton*> m_branchFields;
    QList<ui::BusyButton*> m_branchRefresh;
    QPushButton* m_servicesField = nullptr;
    QWidget* m_servicesChips = nullptr;
    QStringList m_chipsShown;
    QPushButton* m_specialButton = nullptr;
    QLabel* m_specialLine = nullptr;
    ui::BusyButton* m_saveButton = nullptr;
    ui::BusyButton* m_deleteButton = nullptr;
};
