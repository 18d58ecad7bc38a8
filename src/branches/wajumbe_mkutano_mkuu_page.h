#pragma once
// The general-assembly delegate form: one delegate (names, zone, branch, role) at a time,
// posted as JSON to the primary server's "sajili_wajumbe_mkutano.php". The branch is chosen
// from the names that "pata_taarifa_za_tawi.php" lists, through a searchable pop-up.
#include <QStringList>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class QComboBox;
class QLabel;
class QPushButton;
class PageScaffold;
namespace ui {
class BusyButton;
class Spinner;
}
namespace branch_ui {
class ChoiceField;
class TapField;
class TextField;
}

namespace delegates {
// The six roles a delegate may hold, in order.
QStringList roles();
// The branch names of a listing reply body: each row's `jina_tawi` trimmed, empty ones and
// repeats dropped, sorted by character codes. Any other shape gives no names.
QStringList branchNames(const QString& body);
} // namespace delegates

class WajumbeMkutanoMkuuPage : public QWidget {
    Q_OBJECT
public:
    explicit WajumbeMkutanoMkuuPage(QWidget* parent = nullptr);

private:
    void build();
    void refresh();
    QCoro::Task<void> _fetchFaraghaOptions();
    QCoro::Task<void> _submit();
    QCoro::Task<void> pickFaragha();
    bool validateForm();

    // State.
    QString _faragha;  // the branch controller's text
    QStringList _faraghaOptions;
    bool _loadingFaragha = false;
    std::optional<QString> _selectedKanda;
    std::optional<QString> _selectedNafasi;
    // Set while a registration request runs: the button is busy meanwhile.
    bool _submitting = false;
    QString m_faraghaError, m_kandaError, m_nafasiError;
    bool m_pickerOpen = false;

    PageScaffold* m_scaffold = nullptr;
    branch_ui::TextField* m_majina = nullptr;
    branch_ui::ChoiceField* m_kanda = nullptr;
    branch_ui::TapField* m_faraghaField = nullptr;
    ui::BusyButton* m_faraghaRefresh = nullptr;
    ui::Spinner* m_faraghaBusy = nullptr;
    branch_ui::ChoiceField* m_nafasi = nullptr;
    ui::BusyButton* m_submitButton = nullptr;
};
