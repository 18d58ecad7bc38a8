#pragma once
// The member registration screen: one long form in sections. On submission the member record
// is checked against queued registrations and the server's member list, then queued when the
// machine is offline, or posted to the primary server (copied to the secondary); a failed
// request is queued for the next replay.
#include "platform/json_values.h"

#include <QDate>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class PageScaffold;
class SearchablePicker;

// Upper-cases text as it is typed, leaving the cursor where it was.
class UpperCaseTextFormatter;

class RegistrationPage : public QWidget {
    Q_OBJECT
public:
    explicit RegistrationPage(Json currentUser, QWidget* parent = nullptr);

    const Json currentUser;

private:
    // Building the form.
    QWidget* _sectionHeader(const QString& number, const QString& key, const QString& builtIn);
    QLineEdit* _inputField(QVBoxLayout* into, const QString& objectName, const QString& key, const QString& builtIn,
                           bool required = false, bool readOnly = false);
    QComboBox* _dropdownField(QVBoxLayout* into, const QString& objectName, const QString& key,
                              const QString& builtIn, const QStringList& items,
                              std::function<void(const QString&)> onChanged);
    QWidget* _kelmoServicesField();
    QWidget* _fingerprintCaptureBox();
    QWidget* _photoSection();
    void buildForm();
    void bindLabel(std::function<void()> apply);
    void applyLabels();

    // State, then view.
    void refresh();
    std::optional<QString> _scopedZone() const;
    bool _isZoneLocked() const { return _scopedZone().has_value(); }
    bool isMinor() const;

    // Operations.
    QCoro::Task<void> _showKelmoServicesSelector();
    QCoro::Task<void> _scanFingerprintPlaceholder();
    QCoro::Task<void> _selectDate();
    QCoro::Task<void> _pickImage();
    QCoro::Task<void> _submitData();
    // Uses nothing of the screen, so a submission can finish after the screen has closed.
    static QCoro::Task<bool> _isDuplicateMember(Json record);
    static QString _norm(const Json& value);
    void _showSuccessDialog(const QString& message);
    void _resetForm();
    bool validateForm();
    Json buildRecord() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Choices (none when unset).
    std::optional<QString> _gender;
    std::optional<QString> _maritalStatus;
    QString _nationality;
    std::optional<QString> _education;
    std::optional<QString> _zone;
    std::optional<QString> _denomination;
    std::optional<QString> _region;
    std::optional<QString> _district;
    std::optional<QString> _hasDisability;
    std::optional<QString> _disabilityType;
    std::optional<QString> _isOrphan;
    std::optional<QString> _orphanType;
    std::optional<QString> _repentance;
    QStringList _districtOptions;
    QStringList _selectedKelmoServices;
    std::optional<QString> _profileImage;
    QString _fingerprintCode;
    bool _fingerprintScanned = false;
    bool _consent = false;
    // A submission is under way; a further press is ignored until it ends.
    bool _isSubmitting = false;

    // The text fields (their texts are the form's text state).
    QLineEdit* _firstName = nullptr;
    QLineEdit* _middleName = nullptr;
    QLineEdit* _lastName = nullptr;
    QLineEdit* _otherName = nullptr;
    QLineEdit* _dob = nullptr;
    QLineEdit* _age = nullptr;
    QLineEdit* _phone = nullptr;
    QLineEdit* _email = nullptr;
    QLineEdit* _nida = nullptr;
    QLineEdit* _occupation = nullptr;
    QPlainTextEdit* _skills = nullptr;
    QLineEdit* _repentanceYear = nullptr;
    QLineEdit* _repentancePlace = nullptr;
    QLineEdit* _currentRetreat = nullptr;
    QLineEdit* _subZone = nullptr;
    QLineEdit* _nonTzRegion = nullptr;
    QLineEdit* _nonTzDistrict = nullptr;
    QLineEdit* _ward = nullptr;       // "Kata"
    QLineEdit* _nonTzWard = nullptr;  // "Kata/Ward", the same text
    QLineEdit* _street = nullptr;
    QLineEdit* _citizenship = nullptr;
    QList<QLineEdit*> m_textFields;

    // Widgets that follow the state.
    PageScaffold* m_scaffold = nullptr;
    QComboBox* m_genderBox = nullptr;
    QComboBox* m_maritalBox = nullptr;
    QComboBox* m_nationalityBox = nullptr;
    QComboBox* m_educationBox = nullptr;
    QComboBox* m_hasDisabilityBox = nullptr;
    QComboBox* m_disabilityTypeBox = nullptr;
    QComboBox* m_isOrphanBox = nullptr;
    QComboBox* m_orphanTypeBox = nullptr;
    QComboBox* m_repentanceBox = nullptr;
    QComboBox* m_zoneBox = nullptr;
    QComboBox* m_denominationBox = nullptr;
    SearchablePicker* m_regionPicker = nullptr;
    SearchablePicker* m_districtPicker = nullptr;
    QLabel* m_zoneLockNote = nullptr;
    QLabel* m_servicesText = nullptr;
    QWidget* m_servicesChips = nullptr;
    QPushButton* m_fingerprintButton = nullptr;
    QLabel* m_fingerprintHint = nullptr;
    QCheckBox* m_consentBox = nullptr;
    QPushButton* m_submitButton = nullptr;
    QLabel* m_photo = nullptr;
    QLabel* m_firstNameError = nullptr;
    QLabel* m_lastNameError = nullptr;
    QHash<QString, QWidget*> m_rows;  // parts shown or hidden by the state, by name

    std::vector<std::function<void()>> m_labelAppliers;
    bool m_refreshing = false;
    UpperCaseTextFormatter* m_upperCase = nullptr;
};
