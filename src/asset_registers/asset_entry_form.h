#pragma once
// The shared asset entry screen: one form in three blocks (fixed assets, movable assets,
// livestock), each with its mode ("Hakuna", "Moja", "Nyingi"), item lists for "Nyingi", the GPS
// capture, the site photo, the document, and the submission that posts the form as multipart
// to the level's script or puts it into the offline queue. Everything a level changes comes
// from its LevelSpec; MaliTawiPage, MaliKandaNdogoPage, MaliKandaPage and MaliKitaifaPage are
// this screen with their level's table.
#include "asset_entry_levels.h"
#include "asset_entry_submission.h"
#include "platform/json_values.h"

#include <QMap>
#include <QList>
#include <QPixmap>
#include <QWidget>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;
class PageScaffold;

namespace ui {
class BusyButton;
}

class AssetEntryForm : public QWidget {
    Q_OBJECT
public:
    explicit AssetEntryForm(asset_entry::Level level, QWidget* parent = nullptr);
    ~AssetEntryForm() override;

    const asset_entry::LevelSpec& level() const { return m_level; }

    // The bound of the wait for the reply's status and headers (30 s; tests shorten it).
    static std::chrono::milliseconds replyTimeout();
    static void setReplyTimeoutForTesting(std::chrono::milliseconds timeout);
    static void resetReplyTimeout();

    // Counts of the saved items (the screen shows them beside the save buttons).
    int savedItemCount(asset_entry::Block block) const;

private:
    using EntryMode = asset_entry::EntryMode;
    using Block = asset_entry::Block;

    void build();
    QWidget* buildBlock(const asset_entry::BlockSpec& block, QWidget* parent);
    QWidget* _buildCard(const asset_entry::BlockSpec& block, QWidget* parent);
    QWidget* _buildSectionTitle(const QString& text, QWidget* parent);
    QWidget* _buildLocationPhotoSection(QWidget* parent);
    QWidget* _buildUploadSection(QWidget* parent);
    QWidget* buildRegistrationExtras(QWidget* parent);
    QWidget* buildDocumentCard(QWidget* parent);
    // The document's title, the chosen file's name and the "Chagua Faili" button, one under
    // the other; every such name and button follows the one chosen file.
    void addDocumentPicker(const QString& title, QVBoxLayout* layout, QWidget* parent);
    QWidget* buildSecurityOptions(QWidget* parent);
    QWidget* buildSaveRow(Block block, QWidget* parent);
    void refresh();
    void onValueChanged(const QString& key);
    // After a failed check: the first failing field on the form takes the focus, in view.
    void showFirstError();

    std::optional<EntryMode>& modeOf(Block block);
    std::optional<EntryMode> modeOf(Block block) const;
    QList<Json>& itemsOf(Block block);
    const QList<Json>& itemsOf(Block block) const;
    QString trimmed(const QString& key) const;
    QString ulinziText() const;
    void clearTexts(const QStringList& keys);

    // Item lists (the several-items mode).
    void _addMaliZisizohamishika();
    void _addMaliHamishika();
    void _addMfugo();
    bool _validateModeSelections();
    void _resetForm();

    // Location, photo and document.
    QCoro::Task<void> _captureGpsLocation();
    void _syncMahaliFromGpsBeforeSubmit();
    QCoro::Task<void> _pickLocationImage();
    QCoro::Task<void> _pickFile();
    void loadPhotoPreview();

    // Submission.
    QCoro::Task<void> _submitData();
    asset_entry::SubmissionFields buildFields(const QByteArray& photoBase64) const;

    void warn(const QString& text, int ms = 4000);
    void fail(const QString& text, int ms = 4000);
    void succeed(const QString& text);

    const asset_entry::LevelSpec& m_level;

    // State.
    bool _isSubmitting = false;
    std::optional<QString> _selectedFile;  // the document's path
    std::optional<QString> _locationImage; // the site photo's path
    QString _selectedFileName;
    QString _locationImageName;
    std::optional<QString> _selectedMkoa;
    std::optional<QString> _selectedWilaya;
    std::optional<EntryMode> _maliZisizohamishikaMode;
    std::optional<QString> _selectedInatambulika;
    std::optional<QString> _selectedHaliUsajili;
    std::optional<EntryMode> _maliHamishikaMode;
    std::optional<EntryMode> _mifugoMode;
    QList<std::pair<QString, bool>> _ulinziOptions;
    QList<Json> _maliZisizohamishikaItems;
    QList<Json> _maliHamishikaItems;
    QList<Json> _mifugoItems;
    QPixmap m_photoPreview;

    // The form's fields: the text fields of the submission (the controllers) and the screen's
    // drop-downs and check boxes.
    ui::FormBuilder* _controllers = nullptr;
    bool m_refreshing = false;

    // Widgets.
    PageScaffold* m_scaffold = nullptr;
    QWidget* m_formArea = nullptr;
    QWidget* m_busyArea = nullptr;
    QLabel* m_heading = nullptr;
    QMap<Block, QWidget*> m_cards;
    QMap<Block, QWidget*> m_saveRows;
    QMap<Block, QLabel*> m_counters;
    QWidget* m_registrationExtras = nullptr;
    QList<QLabel*> m_fileNameLabels;
    QList<QPushButton*> m_chooseFileButtons;
    QPushButton* m_subZoneDocumentButton = nullptr;
    QLabel* m_photoName = nullptr;
    QLabel* m_photo = nullptr;
    ui::BusyButton* m_submitButton = nullptr;
};
