#pragma once
// The branch information form: one branch (its place, house, repentant members, supervision,
// zone and the certificate the secretary general issued), sent as JSON to the primary
// server's "hifadhi_tawi.php", or put into the offline queue when the machine is offline.
#include "platform/json_values.h"

#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class PageScaffold;
namespace ui {
class BusyButton;
}
namespace branch_ui {
class TextField;
class ChoiceField;
}

class TaarifaZaTawiPage : public QWidget {
    Q_OBJECT
public:
    explicit TaarifaZaTawiPage(QWidget* parent = nullptr);

    // The largest certificate accepted, in bytes (2 MiB).
    static constexpr qint64 kMaxCertificateBytes = 2 * 1048576;

private:
    // Building the form.
    branch_ui::TextField* _buildTextField(const QString& objectName, const QString& label, bool phone = false,
                                          bool numeric = false);
    QLabel* _buildSectionHeader(const QString& title);
    branch_ui::ChoiceField* choiceField(const QString& objectName, const QString& label, const QStringList& items);
    QWidget* certificateBox();
    void build();
    void refresh();

    QStringList _mikoaOptions() const;
    QStringList _wilayaOptions() const;

    // Operations.
    QCoro::Task<void> _chaguaCheti();
    QCoro::Task<void> _submit();
    bool validateForm();
    Json buildRecord() const;
    void resetForm();

    // State: the choices (none when unset) and the attachment.
    QString _nchi;  // the country's controller
    std::optional<QString> _selectedMkoa;
    std::optional<QString> _selectedWilaya;
    std::optional<QString> _umiliki;
    std::optional<QString> _msimamizi;
    QString _kanda;  // the zone's controller
    bool _showSecondPriest = false;
    std::optional<QString> _chetiPath;
    std::optional<QString> _chetiName;
    // The error under each drop-down ("" when none).
    QString m_nchiError, m_mkoaError, m_wilayaError, m_umilikiError, m_msimamiziError, m_kandaError;
    // A submission is under way; a further submit is ignored until it ends.
    bool _isSubmitting = false;
    // The queued text shown while the main window was hidden for a close, shown again once the
    // close is called off and the window is back.
    QString m_queuedWhileHidden;
    bool m_refreshing = false;

    // Widgets. The text fields' line edits hold the form's texts.
    PageScaffold* m_scaffold = nullptr;
    branch_ui::TextField* m_jinaTawi = nullptr;
    branch_ui::TextField* m_kata = nullptr;
    branch_ui::TextField* m_mtaa = nullptr;
    branch_ui::TextField* m_alamaKaribu = nullptr;
    branch_ui::TextField* m_nambaKitalu = nullptr;
    branch_ui::TextField* m_nambaKiwanja = nullptr;
    branch_ui::TextField* m_nambaNyumba = nullptr;
    branch_ui::TextField* m_mwakaKuanza = nullptr;
    branch_ui::TextField* m_waliotubu = nullptr;
    branch_ui::TextField* m_jinaKuhani = nullptr;
    branch_ui::TextField* m_nambaKuhani = nullptr;
    branch_ui::TextField* m_jinaKuhaniWaPili = nullptr;
    branch_ui::TextField* m_nambaKuhaniWaPili = nullptr;
    branch_ui::TextField* m_kandaNdogo = nullptr;
    QList<branch_ui::TextField*> m_requiredText;  // validated as "Tafadhali jaza " + label
    branch_ui::ChoiceField* m_nchiBox = nullptr;
    branch_ui::ChoiceField* m_mkoaBox = nullptr;
    branch_ui::ChoiceField* m_wilayaBox = nullptr;
    branch_ui::ChoiceField* m_umilikiBox = nullptr;
    branch_ui::ChoiceField* m_msimamiziBox = nullptr;
    branch_ui::ChoiceField* m_kandaBox = nullptr;
    QWidget* m_firstPriest = nullptr;
    QWidget* m_secondPriest = nullptr;
    QPushButton* m_nextButton = nullptr;
    QLabel* m_chetiStatus = nullptr;
    QLabel* m_chetiFile = nullptr;
    QPushButton* m_chetiButton = nullptr;
    ui::BusyButton* m_submitButton = nullptr;
    QList<std::pair<QLabel*, std::pair<const char*, QString>>> m_localised;  // labels looked up by key
};
