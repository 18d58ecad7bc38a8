/*
 * Drives an entry form whose titles, fields and blocks come from a level specification, so the
 * levels share one path from building to sending. Edits reach onValueChanged(), which stores
 * choices in members, and refresh() writes those members back to the widgets while m_refreshing
 * silences the echo. In Nyingi mode the save handlers gather items into one list for each block.
 * _submitData() validates, copies what it needs, reads the files on a worker thread, holds the
 * entry in the offline queue, posts it, and keeps or drops the queued copy by the result. The
 * coroutines hold a QPointer to the form, which may be closed during a wait.
 */
#include "asset_entry_form.h"

#include "core/app_localizations.h"
#include "core/choice_lists.h"
#include "core/locale_provider.h"
#include "core/address_walk.h"
#include "core/offline_sync_service.h"
#include "core/server_config.h"
#include "core/submissions_in_flight.h"
#include "platform/app_error.h"
#include "platform/background_task.h"
#include "platform/connectivity_monitor.h"
#include "platform/file_dialogs.h"
#include "platform/http_client.h"
#include "platform/location_service.h"
#include "ui/app_bar.h"
#include "ui/app_icons.h"
#include "ui/busy_button.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/spinner.h"
#include "ui/style.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;
using namespace asset_entry;

namespace {

constexpr std::chrono::milliseconds kDefaultReplyTimeout = 30s;
// Shared by all forms in the process and read at the moment a request is built, so a change does
// not touch a send already under way.
std::chrono::milliseconds g_replyTimeout = kDefaultReplyTimeout;

// Display text while no document is chosen. Whether there is a document is told by _selectedFile,
// so do not compare against this string to find out.
const QString kNoFile = QStringLiteral("Hakuna faili lililochaguliwa");
const QString kNoPhoto = QStringLiteral("Hakuna picha ya eneo iliyochaguliwa");

// The result is not stored. The button labels that use it are set again in refresh(), which also
// runs on a locale change, and the messages look their text up at the moment they are shown.
QString lookup(const char* key, const QString& builtIn)
{
    return AppLocalizations::text(QString::fromLatin1(key), builtIn);
}

// Lets the event loop run between the heavy steps of a submission (reading, encoding and
// packing several MiB), so the window keeps drawing and answering.
QCoro::Task<void> breathe()
{
    // A zero timer fires when control is back in the event loop, so awaiting it gives painting and
    // input a turn. The timer lives in the coroutine's frame and therefore outlasts the
    // suspension.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
}

// The fields as the queue keeps them, built on a worker thread (the photo's Base64 is
// several MiB).
QCoro::Task<Json> fieldsJsonInBackground(SubmissionFields fields)
{
    // The fields are moved into the closure, so the worker owns its data and touches nothing of
    // the form. The parameter is taken by value because _submitData() still needs its own fields
    // for the post and perhaps for a second try at queueing.
    auto build = [fields = std::move(fields)]() { return fieldsJson(fields); };
    co_return co_await background::run(std::move(build));
}

// A small muted line under a field or beside a button (file names, counters).
QLabel* captionLabel(const QString& objectName, QWidget* parent)
{
    return ui::toneLabel(QString(), QStringLiteral("caption"), parent, objectName);
}

// Takes an existing button, so that a BusyButton can get the same look as a plain one. The minimum
// height can be raised after the call, as build() does with 44 for the submit button.
QPushButton* primaryButton(QPushButton* button, const QString& objectName)
{
    button->setObjectName(objectName);
    ui::setVariant(button, QStringLiteral("primary"));
    button->setMinimumHeight(36);
    return button;
}

QPushButton* primaryButton(const QString& objectName, const QString& text, QWidget* parent)
{
    return primaryButton(new QPushButton(text, parent), objectName);
}

// The scroll area that holds `widget`, if any.
QScrollArea* scrollAreaOf(QWidget* widget)
{
    // The walk starts at the parent, so the widget itself does not count, and the nearest
    // enclosing scroll area wins.
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(w))
            return scroll;
    return nullptr;
}

QPixmap rounded(const QPixmap& source, qreal radius)
{
    // The canvas has the source's size in device pixels and takes over its pixel ratio before
    // painting starts, while the path is in logical units. A 640x400 pixmap at ratio 2 is thus
    // clipped to a 320x200 rounded rectangle. The transparent fill matters because a new pixmap's
    // content is undefined and the corners outside the clip are never painted.
    QPixmap out(source.size());
    out.setDevicePixelRatio(source.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), source.deviceIndependentSize()), radius, radius);
    p.setClipPath(path);
    p.drawPixmap(0, 0, source);
    return out;
}

} // namespace

std::chrono::milliseconds AssetEntryForm::replyTimeout() { return g_replyTimeout; }
// Changes the value for the whole process, so it lasts beyond one form until resetReplyTimeout()
// brings back the 30 seconds.
void AssetEntryForm::setReplyTimeoutForTesting(std::chrono::milliseconds timeout) { g_replyTimeout = timeout; }
void AssetEntryForm::resetReplyTimeout() { g_replyTimeout = kDefaultReplyTimeout; }

AssetEntryForm::AssetEntryForm(Level level, QWidget* parent)
    : QWidget(parent), m_level(levelSpec(level)), _selectedFileName(kNoFile), _locationImageName(kNoPhoto)
{
    setObjectName(m_level.pageName);
    // Position i here belongs to m_level.ulinziKeys[i]. refresh() and onValueChanged() index one
    // list with the other's position, so both must have the same length and order.
    for (const QString& option : m_level.ulinziOptions)
        _ulinziOptions.append({option, false});
    // The builder must exist before build(), which places its boxes in the cards, and before
    // refresh(), which writes the state into its fields.
    _controllers = new ui::FormBuilder(m_level.fields, this);
    _controllers->setRequiredMessage(m_level.requiredMessage);
    _controllers->setLabelLookup([](const QString& key, const QString& builtIn) { return AppLocalizations::text(key, builtIn); });
    for (const BlockSpec& block : m_level.blocks) {
        // A block's required fields count only in Moja mode. With Nyingi the same fields hold a
        // draft of the next item, which the save handlers check themselves, and with Hakuna the
        // card is hidden.
        for (const QString& key : block.requiredKeys) {
            // The block id is copied for the closure, which is called long after this loop has
            // ended.
            const Block b = block.block;
            _controllers->setRequiredWhen(key, [this, b] { return modeOf(b) == EntryMode::Moja; });
        }
    }
    connect(_controllers, &ui::FormBuilder::valueChanged, this, &AssetEntryForm::onValueChanged);
    build();
    refresh();
    // The builder renews its own labels, then refresh() renews the texts set by this class. With
    // the form as context object the connection ends when the form is destroyed.
    connect(&LocaleProvider::instance(), &LocaleProvider::localeChanged, this, [this] {
        _controllers->retranslate();
        refresh();
    });
}

AssetEntryForm::~AssetEntryForm() = default;

int AssetEntryForm::savedItemCount(Block block) const
{
    return int(itemsOf(block).size());
}

// Returns a reference so that onValueChanged() can assign the new mode through it. Livestock
// leaves the switch and takes the final return, which gives the function a result on every path.
std::optional<EntryMode>& AssetEntryForm::modeOf(Block block)
{
    switch (block) {
    case Block::Fixed:
        return _maliZisizohamishikaMode;
    case Block::Movable:
        return _maliHamishikaMode;
    case Block::Livestock:
        break;
    }
    return _mifugoMode;
}

std::optional<EntryMode> AssetEntryForm::modeOf(Block block) const
{
    // Casting const away is harmless here because the other overload merely selects a member and
    // changes nothing. The mode is then returned as a copy.
    return const_cast<AssetEntryForm*>(this)->modeOf(block);
}

// Uses the same mapping as modeOf(), so a block's mode and its saved items must be extended
// together when a block is added.
QList<Json>& AssetEntryForm::itemsOf(Block block)
{
    switch (block) {
    case Block::Fixed:
        return _maliZisizohamishikaItems;
    case Block::Movable:
        return _maliHamishikaItems;
    case Block::Livestock:
        break;
    }
    return _mifugoItems;
}

const QList<Json>& AssetEntryForm::itemsOf(Block block) const
{
    return const_cast<AssetEntryForm*>(this)->itemsOf(block);
}

// Used for the emptiness checks and for the values of saved items. A field holding only spaces
// therefore counts as empty there, while buildFields() sends the fields as typed.
QString AssetEntryForm::trimmed(const QString& key) const
{
    return _controllers->text(key).trimmed();
}

// ---- layout

void AssetEntryForm::build()
{
    // Creates the widgets once. Their changing texts and their visibility are left to refresh(),
    // which the constructor calls right after this, so several labels and buttons start without
    // text.
    m_scaffold = new PageScaffold(m_level.title, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);
    if (m_level.printAction) {
        // The zone screen's print button: it prints nothing (there is nothing to print yet).
        QToolButton* print = m_scaffold->appBar()->addAction(QString(), QStringLiteral("printButton"), QStringLiteral("Chapisha"));
        print->setIcon(ui::icon(ui::Icon::Print, style::colours().onFill));
    }

    QWidget* body = m_scaffold->body();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 72);

    // While a submission runs (all levels but the sub-zone): a centred progress indicator.
    m_busyArea = new QWidget(body);
    m_busyArea->setObjectName(QStringLiteral("submittingIndicator"));
    // Click focus keeps the indicator out of the Tab order, while refresh() can still hand it the
    // focus by code.
    m_busyArea->setFocusPolicy(Qt::ClickFocus);
    auto* busyLayout = new QVBoxLayout(m_busyArea);
    busyLayout->addStretch(1);
    auto* busySpinner = new ui::Spinner(40, m_busyArea);
    busySpinner->setObjectName(QStringLiteral("busySpinner"));
    busyLayout->addWidget(busySpinner, 0, Qt::AlignHCenter);
    busyLayout->addStretch(1);
    column->addWidget(m_busyArea, 1);

    m_formArea = new QWidget(body);
    m_formArea->setObjectName(QStringLiteral("assetForm"));
    // The form takes nearly the whole row, by its stretch of 100 against 1 and 1, until it reaches
    // this width. In a row 1200 wide the remaining 380 are split between the two sides, which
    // keeps the form centred.
    m_formArea->setMaximumWidth(820);
    auto* centre = new QHBoxLayout();
    centre->addStretch(1);
    centre->addWidget(m_formArea, 100);
    centre->addStretch(1);
    column->addLayout(centre);
    column->addStretch(1);

    auto* form = new QVBoxLayout(m_formArea);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(12);
    m_heading = ui::boldLabel(QString(), m_formArea, QStringLiteral("formHeading"), 1.2);
    m_heading->setAlignment(Qt::AlignHCenter);
    ui::setTone(m_heading, QStringLiteral("brand"));
    form->addWidget(m_heading);

    for (const BlockSpec& block : m_level.blocks)
        form->addWidget(buildBlock(block, m_formArea));
    if (m_level.documentPlace == DocumentPlace::EndCard)
        form->addWidget(buildDocumentCard(m_formArea));

    // While the entry is sent (where the form stays) the button turns, takes no press and keeps
    // the focus, so the view stays where it is.
    m_submitButton = new ui::BusyButton(QStringLiteral("TUMA TAARIFA"), m_formArea);
    primaryButton(m_submitButton, QStringLiteral("submitButton"));
    m_submitButton->setMinimumHeight(44);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. The form may thus be destroyed while the submission is waiting, which is why
    // _submitData() guards itself with a QPointer. The GPS, photo and document buttons work the
    // same way.
    connect(m_submitButton, &QPushButton::clicked, this, [this] { _submitData(); });
    form->addSpacing(4);
    form->addWidget(m_submitButton);

    // Giving the page the focus lands on the first block's mode field. This needs a level with at
    // least one block, since first() must not be called on an empty list.
    setFocusProxy(_controllers->input(m_level.blocks.first().modeKey));
}

QWidget* AssetEntryForm::_buildSectionTitle(const QString& text, QWidget* parent)
{
    return ui::boldLabel(text, parent, QString(), 1.1);
}

QWidget* AssetEntryForm::buildBlock(const BlockSpec& block, QWidget* parent)
{
    auto* host = new QWidget(parent);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QWidget* title = _buildSectionTitle(block.title, host);
    title->setObjectName(block.modeKey + QStringLiteral("Title"));
    layout->addWidget(title);
    // The mode field sits above the card and not inside it, so it can still be reached when
    // refresh() hides the card for Hakuna or for a mode not yet chosen.
    layout->addWidget(_controllers->box(block.modeKey));
    QWidget* card = _buildCard(block, host);
    layout->addWidget(card);
    // refresh() finds the card again by its block to show or hide it.
    m_cards.insert(block.block, card);
    return host;
}

QWidget* AssetEntryForm::_buildCard(const BlockSpec& block, QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(block.modeKey + QStringLiteral("Card"));
    card->setProperty("outlinedCard", true);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 12, 14, 14);
    layout->setSpacing(10);
    // The level's list fixes both which parts a card has and their order from top to bottom. Some
    // slots also fill members that refresh() reads later, so a slot left out of a level leaves its
    // member unset.
    for (const CardItem& item : block.card) {
        switch (item.slot) {
        case Slot::Fields:
            _controllers->addTo(layout, item.keys);
            break;
        case Slot::GpsButton: {
            auto* gps = new QPushButton(QStringLiteral("Chukua GPS ya Sasa"), card);
            gps->setObjectName(QStringLiteral("captureGpsButton"));
            gps->setIcon(ui::icon(ui::Icon::Location, style::colours().brandText));
            connect(gps, &QPushButton::clicked, this, [this] { _captureGpsLocation(); });
            layout->addWidget(gps, 0, Qt::AlignLeft);
            break;
        }
        case Slot::PhotoSection:
            layout->addWidget(_buildLocationPhotoSection(card));
            break;
        case Slot::RegistrationExtras:
            // Kept in a member because refresh() shows this part only when the registration status
            // is Imesajiliwa. In levels without the slot the member stays null, and refresh()
            // tests for that.
            m_registrationExtras = buildRegistrationExtras(card);
            layout->addWidget(m_registrationExtras);
            break;
        case Slot::UploadSection:
            layout->addWidget(_buildUploadSection(card));
            break;
        case Slot::SecurityOptions:
            layout->addWidget(buildSecurityOptions(card));
            break;
        case Slot::DocumentButton: {
            // Created without text, since refresh() writes the label together with the current
            // file name. This button shows the name itself, so it has no separate name label.
            m_subZoneDocumentButton = new QPushButton(card);
            m_subZoneDocumentButton->setObjectName(QStringLiteral("chooseFileButton"));
            m_subZoneDocumentButton->setIcon(ui::icon(ui::Icon::Document, style::colours().brandText));
            connect(m_subZoneDocumentButton, &QPushButton::clicked, this, [this] { _pickFile(); });
            layout->addWidget(m_subZoneDocumentButton, 0, Qt::AlignLeft);
            break;
        }
        case Slot::SaveRow:
            layout->addWidget(buildSaveRow(block.block, card));
            break;
        }
    }
    return card;
}

QWidget* AssetEntryForm::buildSecurityOptions(QWidget* parent)
{
    auto* host = new QWidget(parent);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(m_level.level == Level::Kitaifa ? 2 : 6); // national: dense rows
    QLabel* heading = ui::boldLabel(QStringLiteral("Hali ya Usalama *"), host, QStringLiteral("securityHeading"));
    layout->addWidget(heading);
    // The boxes are the builder's own fields, and a tick comes back to onValueChanged() as the
    // text "true" or "false".
    for (const QString& key : m_level.ulinziKeys)
        layout->addWidget(_controllers->box(key));
    return host;
}

QWidget* AssetEntryForm::buildSaveRow(Block block, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 0);
    const bool livestock = block == Block::Livestock;
    // Indexed by the numeric value of Block, so the array relies on the enum's order Fixed,
    // Movable, Livestock. Movable is 1 and gives saveMovableItem, saveMovableItemCounter and
    // saveMovableItemRow.
    const QString names[] = {QStringLiteral("saveFixedItem"), QStringLiteral("saveMovableItem"), QStringLiteral("saveLivestockItem")};
    auto* save = new ui::BusyButton(livestock ? QStringLiteral("Hifadhi Mfugo Huu (Next)") : QStringLiteral("Hifadhi Mali Hii (Next)"), row);
    primaryButton(save, names[int(block)]);
    connect(save, &QPushButton::clicked, this, [this, block] {
        if (block == Block::Fixed)
            _addMaliZisizohamishika();
        else if (block == Block::Movable)
            _addMaliHamishika();
        else
            _addMfugo();
    });
    layout->addWidget(save);
    layout->addStretch(1);
    QLabel* counter = captionLabel(names[int(block)] + QStringLiteral("Counter"), row);
    layout->addWidget(counter);
    row->setObjectName(names[int(block)] + QStringLiteral("Row"));
    // The row and the counter are looked up by block in refresh(), which shows the row in Nyingi
    // mode and writes the number of saved items.
    m_saveRows.insert(block, row);
    m_counters.insert(block, counter);
    return row;
}

QWidget* AssetEntryForm::_buildLocationPhotoSection(QWidget* parent)
{
    auto* host = new QWidget(parent);
    host->setObjectName(QStringLiteral("locationPhotoSection"));
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QLabel* title = ui::boldLabel(QStringLiteral("Picha ya eneo la mali (hiari)"), host, QStringLiteral("locationPhotoTitle"));
    layout->addWidget(title);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    QPushButton* camera = primaryButton(QStringLiteral("takePhotoButton"), QStringLiteral("Piga Picha"), host);
    camera->setIcon(ui::icon(ui::Icon::Camera, style::colours().onFill));
    auto* gallery = new QPushButton(QStringLiteral("Kutoka Gallery"), host);
    gallery->setObjectName(QStringLiteral("galleryPhotoButton"));
    gallery->setMinimumHeight(36);
    gallery->setIcon(ui::icon(ui::Icon::Gallery, style::colours().brandText));
    // Both open the same image file dialog (the desktop has no camera capture here).
    connect(camera, &QPushButton::clicked, this, [this] { _pickLocationImage(); });
    connect(gallery, &QPushButton::clicked, this, [this] { _pickLocationImage(); });
    buttons->addWidget(camera, 1);
    buttons->addWidget(gallery, 1);
    layout->addLayout(buttons);
    // Name and preview are empty here and are filled by refresh() from _locationImageName and
    // m_photoPreview.
    m_photoName = captionLabel(QStringLiteral("locationImageName"), host);
    layout->addWidget(m_photoName);
    m_photo = new QLabel(host);
    m_photo->setObjectName(QStringLiteral("locationImagePreview"));
    layout->addWidget(m_photo, 0, Qt::AlignLeft);
    return host;
}

QWidget* AssetEntryForm::buildRegistrationExtras(QWidget* parent)
{
    auto* host = new QWidget(parent);
    host->setObjectName(QStringLiteral("registrationExtras"));
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(_controllers->box(QStringLiteral("namba_usajili_mali_tawi")));
    // This picker and the other document buttons of a form set the same _selectedFile, so the
    // entry carries one document wherever it was chosen.
    addDocumentPicker(QStringLiteral("Joza Nyaraka ya Usajili (PDF, JPG, PNG, DOCX)"), layout, host);
    return host;
}

QWidget* AssetEntryForm::buildDocumentCard(QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("documentCard"));
    card->setProperty("outlinedCard", true);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 12, 14, 14);
    layout->setSpacing(8);
    addDocumentPicker(QStringLiteral("Joza Nyaraka (PDF, JPG, PNG, DOCX)"), layout, card);
    return card;
}

void AssetEntryForm::addDocumentPicker(const QString& title, QVBoxLayout* layout, QWidget* parent)
{
    layout->addWidget(ui::boldLabel(title, parent, QStringLiteral("documentTitle")));
    QLabel* name = captionLabel(QStringLiteral("selectedFileName"), parent);
    // Collected in a list because a form can show the name in more than one place. refresh()
    // writes the same name to each of them, so they cannot drift apart.
    m_fileNameLabels << name;
    layout->addWidget(name);
    auto* choose = new QPushButton(parent);
    choose->setObjectName(QStringLiteral("chooseFileButton"));
    choose->setIcon(ui::icon(ui::Icon::Attachment, style::colours().brandText));
    connect(choose, &QPushButton::clicked, this, [this] { _pickFile(); });
    m_chooseFileButtons << choose;
    layout->addWidget(choose, 0, Qt::AlignLeft);
}

QWidget* AssetEntryForm::_buildUploadSection(QWidget* parent)
{
    auto* host = new QWidget(parent);
    host->setObjectName(QStringLiteral("uploadSection"));
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(ui::boldLabel(QStringLiteral("Upload PDF (Ardhi)"), host, QStringLiteral("uploadTitle"), 0.9));
    auto* row = new QHBoxLayout();
    QLabel* name = captionLabel(QStringLiteral("selectedFileName"), host);
    m_fileNameLabels << name;
    row->addWidget(name, 1);
    // This button shows an icon alone and is left out of m_chooseFileButtons, whose members get a
    // text from refresh().
    auto* upload = new QToolButton(host);
    upload->setObjectName(QStringLiteral("chooseFileButton"));
    upload->setToolTip(QStringLiteral("Upload PDF (Ardhi)"));
    upload->setIcon(ui::icon(ui::Icon::UploadFile, style::colours().brandText));
    upload->setIconSize(QSize(24, 24));
    upload->setAutoRaise(true);
    connect(upload, &QToolButton::clicked, this, [this] { _pickFile(); });
    row->addWidget(upload);
    layout->addLayout(row);
    return host;
}

// ---- state to widgets

void AssetEntryForm::refresh()
{
    // The writes below go into the same fields whose changes are reported to onValueChanged().
    // Without this flag, writing the region could be taken for a new choice, which resets the
    // district and calls refresh() again.
    m_refreshing = true;
    m_scaffold->appBar()->setTitle(m_level.title);
    m_heading->setText(m_level.heading);

    // Levels whose form stays while busy never take the hiding path and show the running send on
    // the submit button alone.
    const bool formHidden = _isSubmitting && !m_level.formStaysWhileBusy;
    if (formHidden && !m_formArea->isHidden()) {
        // The focus stays on the page while the form is hidden: on the progress indicator, not
        // on the next control (the back arrow, which a second Enter would press).
        m_busyArea->setVisible(true);
        // The indicator is shown before it is given the focus and the form is hidden last, because
        // Qt moves the focus on by itself when the widget holding it is hidden. A focus that is
        // already outside the form is left where it is.
        QWidget* focused = QApplication::focusWidget();
        if (!focused || m_formArea->isAncestorOf(focused))
            m_busyArea->setFocus(Qt::OtherFocusReason);
        m_formArea->setVisible(false);
    } else if (!formHidden && !m_busyArea->isHidden()) {
        // Asked before the indicator is hidden, since hiding takes its focus away. The submit
        // button gets the focus only if the indicator still had it, so a user who has moved
        // elsewhere is not pulled back.
        const bool hadFocus = m_busyArea->hasFocus();
        m_formArea->setVisible(true);
        if (hadFocus)
            m_submitButton->setFocus(Qt::OtherFocusReason);
        m_busyArea->setVisible(false);
    } else {
        // No switch between the two areas is due, so no focus needs moving, and the two are simply
        // kept opposite to each other.
        m_formArea->setVisible(!formHidden);
        m_busyArea->setVisible(formHidden);
    }
    m_submitButton->setBusy(_isSubmitting);

    // Each block of a level needs a card and a SaveRow slot, because the lookups below use the
    // found widgets directly.
    for (const BlockSpec& block : m_level.blocks) {
        const std::optional<EntryMode> mode = modeOf(block.block);
        // A mode not yet chosen is shown as an empty field, which is a different state from
        // Hakuna: _validateModeSelections() refuses the first and accepts the second.
        _controllers->setText(block.modeKey, mode ? entryModeText(*mode) : QString());
        m_cards.value(block.block)->setVisible(mode && *mode != EntryMode::Hakuna);
        // Shown for Nyingi alone, since Moja sends the typed fields directly and has no item list.
        m_saveRows.value(block.block)->setVisible(mode == EntryMode::Nyingi);
        const int n = savedItemCount(block.block);
        m_counters.value(block.block)->setText(
            (block.block == Block::Livestock ? QStringLiteral("Mifugo: ") : QStringLiteral("Zilizohifadhiwa: ")) + QString::number(n));
    }

    _controllers->setText(QString::fromLatin1(kInatambulika), _selectedInatambulika.value_or(QString()));
    _controllers->setText(QString::fromLatin1(kHaliUsajili), _selectedHaliUsajili.value_or(QString()));
    _controllers->setText(QStringLiteral("mkoa"), _selectedMkoa.value_or(QString()));
    // The options come before the district itself, so that the value is written against the list
    // of its own region. With no region chosen the list is asked for with an empty name.
    _controllers->setChoices(QStringLiteral("wilaya"), choice_lists::districtChoices(_selectedMkoa.value_or(QString())));
    _controllers->setText(QStringLiteral("wilaya"), _selectedWilaya.value_or(QString()));
    for (int i = 0; i < _ulinziOptions.size(); ++i)
        _controllers->setText(m_level.ulinziKeys[i], _ulinziOptions[i].second ? QStringLiteral("true") : QStringLiteral("false"));
    if (m_registrationExtras)
        m_registrationExtras->setVisible(_selectedHaliUsajili == QStringLiteral("Imesajiliwa"));

    for (QLabel* name : std::as_const(m_fileNameLabels))
        name->setText(_selectedFileName);
    for (QPushButton* choose : std::as_const(m_chooseFileButtons))
        choose->setText(lookup("chooseFile", QStringLiteral("Chagua Faili")));
    if (m_subZoneDocumentButton)
        m_subZoneDocumentButton->setText(lookup("uploadPdfLabel", QStringLiteral("Upload PDF:")) + QLatin1Char(' ') + _selectedFileName);
    // The photo widgets are used without a null test, so each level needs a PhotoSection slot in
    // one of its cards.
    m_photoName->setText(_locationImageName);
    m_photo->setPixmap(m_photoPreview);
    // A chosen photo that could not be decoded has no preview but stays selected: its name is
    // shown and its bytes are still sent.
    m_photo->setVisible(_locationImage.has_value() && !m_photoPreview.isNull());
    m_refreshing = false;
}

void AssetEntryForm::onValueChanged(const QString& key)
{
    // Writes made by refresh() and clearTexts() end here. What follows handles changes that are
    // not part of such a write.
    if (m_refreshing)
        return;
    const QString value = _controllers->text(key);
    for (const BlockSpec& block : m_level.blocks) {
        if (key == block.modeKey) {
            // A mode changes only the mode: typed values, saved items and choices stay.
            modeOf(block.block) = entryModeFrom(value);
            refresh();
            return;
        }
    }
    // An emptied choice becomes nullopt, so that "nothing chosen" looks the same here as after a
    // reset.
    auto optional = [](const QString& v) { return v.isEmpty() ? std::nullopt : std::optional<QString>(v); };
    if (key == QLatin1String(kInatambulika)) {
        _selectedInatambulika = optional(value);
    } else if (key == QLatin1String(kHaliUsajili)) {
        _selectedHaliUsajili = optional(value);
    } else if (key == QLatin1String("mkoa")) {
        // A new region empties the district, whose options follow the region.
        _selectedMkoa = optional(value);
        _selectedWilaya.reset();
    } else if (key == QLatin1String("wilaya")) {
        _selectedWilaya = optional(value);
    } else if (const int i = int(m_level.ulinziKeys.indexOf(key)); i >= 0) {
        // The key's position in ulinziKeys selects the option. A key that is not in the list gives
        // -1 and falls through to the branch for plain text.
        _ulinziOptions[i].second = value == QLatin1String("true");
    } else {
        return; // typing changes only the text fields
    }
    // Needed because a choice can change other parts of the form: the status shows or hides the
    // registration extras, and the region changes the district list.
    refresh();
}

void AssetEntryForm::warn(const QString& text, int ms) { SnackBar::showFor(this, text, SnackBar::Kind::Warning, ms); }
void AssetEntryForm::fail(const QString& text, int ms) { SnackBar::showFor(this, text, SnackBar::Kind::Error, ms); }
void AssetEntryForm::succeed(const QString& text) { SnackBar::showFor(this, text, SnackBar::Kind::Success, 4000); }

void AssetEntryForm::showFirstError()
{
    // The failing field highest on the form (the form's blocks do not follow the field table's
    // order) takes the focus, scrolled into view with its error line below it.
    QWidget* first = nullptr;
    int top = 0;
    for (const QString& key : _controllers->keys()) {
        if (_controllers->errorText(key).isEmpty())
            continue;
        QWidget* input = _controllers->input(key);
        // Positions are mapped to the form area because the inputs sit in different cards, where
        // their own y values cannot be compared. With equal heights the strict comparison below
        // keeps the field that comes first in the key order.
        const int y = input->mapTo(m_formArea, QPoint(0, 0)).y();
        if (!first || y < top) {
            first = input;
            top = y;
        }
    }
    if (!first)
        return;
    first->setFocus(Qt::OtherFocusReason);
    // Leaves 64 pixels above and below the input, which gives the error line under it room in the
    // view.
    if (QScrollArea* scroll = scrollAreaOf(first))
        scroll->ensureWidgetVisible(first, 16, 64);
}

// ---- item lists

void AssetEntryForm::_addMaliZisizohamishika()
{
    // The item keys mix text fields with choices and photo values. Keys outside controllerKeys are
    // skipped here, and the two choices are tested next. Nothing has been changed up to that
    // point, so a refused save leaves the form as it was.
    for (const QString& key : m_level.fixedItemKeys) {
        if (m_level.controllerKeys.contains(key) && trimmed(key).isEmpty()) {
            warn(QStringLiteral("Jaza taarifa zote za mali zisizohamishika kwanza."));
            return;
        }
    }
    if (!_selectedInatambulika || _selectedInatambulika->isEmpty() || !_selectedHaliUsajili || _selectedHaliUsajili->isEmpty()) {
        warn(QStringLiteral("Chagua Inatambulika na Hali ya Usajili kwanza."));
        return;
    }
    // The photo is read now; one that can no longer be read stops the save without a word.
    QByteArray photoBase64;
    if (_locationImage) {
        QFile file(*_locationImage);
        if (!file.open(QIODevice::ReadOnly))
            return;
        photoBase64 = file.readAll().toBase64();
        // readAll() returns whatever it got even when reading breaks off, so the error state is
        // tested as well. Otherwise a cut photo could be saved as a whole one.
        if (file.error() != QFileDevice::NoError)
            return;
    }
    Json item = Json::object();
    // Each key of the level gets a value, so the items of a level share the same set of names.
    // Without a photo the Base64 value is an empty string.
    for (const QString& key : m_level.fixedItemKeys) {
        std::string value;
        if (key == QLatin1String(kInatambulika))
            value = _selectedInatambulika->toStdString();
        else if (key == QLatin1String(kHaliUsajili))
            value = _selectedHaliUsajili->toStdString();
        else if (key == QLatin1String(kPhotoBase64))
            value = photoBase64.toStdString();
        else if (key == QLatin1String(kPhotoName))
            value = _locationImageName.toStdString();
        else
            value = trimmed(key).toStdString();
        item[key.toStdString()] = std::move(value);
    }
    _maliZisizohamishikaItems.append(std::move(item));
    QStringList cleared;
    for (const QString& key : m_level.fixedItemKeys)
        if (m_level.controllerKeys.contains(key))
            cleared << key;
    // The texts are emptied silently, then the choices and the photo are reset, and a single
    // refresh() at the end shows the result. The block modes and the chosen document stay: the
    // next item can be typed at once, and the document belongs to the whole entry.
    clearTexts(cleared);
    _selectedMkoa.reset();
    _selectedWilaya.reset();
    _locationImage.reset();
    m_photoPreview = QPixmap();
    _locationImageName = kNoPhoto;
    _selectedInatambulika.reset();
    _selectedHaliUsajili.reset();
    refresh();
}

QString AssetEntryForm::ulinziText() const
{
    // The result follows the order of the options and not the order of ticking: with the first and
    // third of three ticked it is the first, a comma and space, then the third. It is empty when
    // nothing is ticked, which _addMaliHamishika() uses as its test.
    QStringList ticked;
    for (const auto& [option, on] : _ulinziOptions)
        if (on)
            ticked << option;
    return ticked.join(QStringLiteral(", "));
}

void AssetEntryForm::_addMaliHamishika()
{
    for (const QString& key : m_level.movableItemKeys) {
        if (trimmed(key).isEmpty()) {
            warn(m_level.movableIncompleteMessage);
            return;
        }
    }
    const QString ulinzi = ulinziText();
    if (ulinzi.isEmpty()) {
        warn(m_level.noSecurityMessage);
        return;
    }
    Json item = Json::object();
    for (const QString& key : m_level.movableItemKeys)
        item[key.toStdString()] = trimmed(key).toStdString();
    // The ticked options are stored as text inside the item, so clearing the ticks afterwards for
    // the next item does not alter this one.
    item["ulinzi"] = ulinzi.toStdString();
    _maliHamishikaItems.append(std::move(item));
    clearTexts(m_level.movableItemKeys);
    for (auto& option : _ulinziOptions)
        option.second = false;
    refresh();
}

void AssetEntryForm::_addMfugo()
{
    // The keys required for saving are a list of their own. An item key that is not in it may be
    // blank and is then stored as an empty string.
    for (const QString& key : m_level.livestockSaveRequired) {
        if (trimmed(key).isEmpty()) {
            warn(m_level.livestockIncompleteMessage);
            return;
        }
    }
    Json item = Json::object();
    for (const QString& key : m_level.livestockItemKeys)
        item[key.toStdString()] = trimmed(key).toStdString();
    _mifugoItems.append(std::move(item));
    clearTexts(m_level.livestockItemKeys);
    refresh();
}

bool AssetEntryForm::_validateModeSelections()
{
    // All three modes must be chosen, even if the answer is Hakuna. This runs before the field
    // validation in _submitData(), because the modes decide which fields are required.
    if (!_maliZisizohamishikaMode || !_maliHamishikaMode || !_mifugoMode) {
        warn(QStringLiteral("Chagua hali ya Mali na Mifugo (Hakuna/Moja/Nyingi)."));
        return false;
    }
    // In Nyingi mode only saved items count. Fields that are filled in but not yet saved leave the
    // list empty, so the submission stops here with the request to save first.
    if (_maliZisizohamishikaMode == EntryMode::Nyingi && _maliZisizohamishikaItems.isEmpty()) {
        warn(QStringLiteral("Hifadhi angalau mali moja zisizohamishika kwanza."));
        return false;
    }
    if (_maliHamishikaMode == EntryMode::Nyingi && _maliHamishikaItems.isEmpty()) {
        warn(QStringLiteral("Hifadhi angalau mali moja inayohamishika kwanza."));
        return false;
    }
    if (_mifugoMode == EntryMode::Nyingi && _mifugoItems.isEmpty()) {
        warn(QStringLiteral("Hifadhi angalau rekodi moja ya mifugo kwanza."));
        return false;
    }
    return true;
}

void AssetEntryForm::clearTexts(const QStringList& keys)
{
    // One state change: the choices these texts carry are set by the caller, then refresh().
    m_refreshing = true;
    for (const QString& key : keys)
        _controllers->setText(key, QString());
    // The flag is set to false and not to its former value, so this must not be called from within
    // refresh().
    m_refreshing = false;
}

void AssetEntryForm::_resetForm()
{
    // Empties the whole entry, with the modes, the item lists and the document, unlike the save
    // handlers, which clear one block's draft. It leaves _isSubmitting alone, so the refresh() at
    // its end still shows the busy state until _submitData() ends it.
    clearTexts(m_level.controllerKeys);
    _controllers->clearErrors();
    _selectedMkoa.reset();
    _selectedWilaya.reset();
    _selectedFile.reset();
    _locationImage.reset();
    m_photoPreview = QPixmap();
    _selectedFileName = kNoFile;
    _locationImageName = kNoPhoto;
    _maliZisizohamishikaMode.reset();
    _maliHamishikaMode.reset();
    _mifugoMode.reset();
    _selectedInatambulika.reset();
    _selectedHaliUsajili.reset();
    for (auto& option : _ulinziOptions)
        option.second = false;
    _maliZisizohamishikaItems.clear();
    _maliHamishikaItems.clear();
    _mifugoItems.clear();
    refresh();
}

// ---- location, photo and document

QCoro::Task<void> AssetEntryForm::_captureGpsLocation()
{
    // The form can be closed during each wait below. The pointer then turns null, and it is tested
    // before any member is used again.
    QPointer<AssetEntryForm> self = this;
    LocationService& location = LocationService::instance();
    try {
        const bool on = co_await location.isLocationServiceEnabled();
        if (!self)
            co_return;
        if (!on) {
            warn(QStringLiteral("Washa GPS ya kifaa kisha jaribu tena."));
            co_return;
        }
        LocationPermission permission = co_await location.checkPermission();
        if (!self)
            co_return;
        // The user is asked only after a plain Denied. DeniedForever skips the request and goes
        // straight to the message below, as does a request that is refused.
        if (permission == LocationPermission::Denied) {
            permission = co_await location.requestPermission();
            if (!self)
                co_return;
        }
        if (permission == LocationPermission::Denied || permission == LocationPermission::DeniedForever) {
            fail(QStringLiteral("Ruhusa ya location imekataliwa."));
            co_return;
        }
        const GeoPosition position = co_await location.getCurrentPosition();
        if (!self)
            co_return;
        const QString coordinate = coordinateText(position.latitude, position.longitude);
        // The coordinate is the fallback for the place. The lookup has its own try block so that a
        // failure there, or a blank name, does not lose a position already found.
        QString place = coordinate;
        try {
            const QString named = co_await location.placeFromCoordinates(position);
            if (!named.trimmed().isEmpty())
                place = named.trimmed();
        } catch (const std::exception&) {
            // No reverse geocoding here: the place is the coordinate.
        }
        // Tested after the try block because both of its ways out follow a wait.
        if (!self)
            co_return;
        _controllers->setText(QStringLiteral("gps_location"), coordinate);
        // Replaces a place typed earlier, so that place and coordinate describe the same position.
        _controllers->setText(QStringLiteral("mahali_mali_ilipo"), place);
        succeed(QStringLiteral("GPS imechukuliwa kikamilifu."));
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        fail(QStringLiteral("Imeshindikana kuchukua GPS: ") + errorText(e));
    }
}

void AssetEntryForm::_syncMahaliFromGpsBeforeSubmit()
{
    // Covers a coordinate without a place, with spaces counting as empty. It runs before
    // buildFields(), so the copied place is part of what is sent, and a place already filled in is
    // not touched.
    const QString coordinate = trimmed(QStringLiteral("gps_location"));
    const QString place = trimmed(QStringLiteral("mahali_mali_ilipo"));
    if (!coordinate.isEmpty() && place.isEmpty())
        _controllers->setText(QStringLiteral("mahali_mali_ilipo"), coordinate);
}

void AssetEntryForm::loadPhotoPreview()
{
    m_photoPreview = QPixmap();
    if (!_locationImage)
        return;
    // Decoded at the size shown (a large photo is scaled while it is read).
    QImageReader reader(*_locationImage);
    // Applies the orientation stored in the photo, so that a picture taken sideways is shown
    // upright.
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    const int width = 320;
    // The height follows the width in whole numbers: 4000x3000 becomes 320x240. A very flat image
    // such as 10000x10 would come out at height 0, so at least 1 is used. Smaller images keep
    // their size.
    if (full.isValid() && full.width() > width)
        reader.setScaledSize(QSize(width, qMax(1, full.height() * width / full.width())));
    const QImage image = reader.read();
    // When decoding fails the preview stays empty, and refresh() then hides the picture.
    if (!image.isNull())
        m_photoPreview = rounded(QPixmap::fromImage(image), 8);
}

QCoro::Task<void> AssetEntryForm::_pickLocationImage()
{
    QPointer<AssetEntryForm> self = this;
    try {
        FileDialogs::OpenOptions options;
        options.type = FileDialogs::FileType::Image;
        const std::optional<QString> path = co_await FileDialogs::instance().openFile(this, options);
        // A cancelled dialog gives no path and leaves an earlier photo selected.
        if (!self || !path)
            co_return;
        const QFileInfo info(*path);
        // Thrown to reach the catch block below, so this failure is reported like one from the
        // dialog. The text carries the file's name without its folder.
        if (!info.isFile())
            throw PlatformError(QStringLiteral("FileSystemException: Cannot open file, path = '") + baseName(*path) + QLatin1Char('\''));
        if (!fitsSizeCap(info.size())) {
            warn(QStringLiteral("Picha ni kubwa sana (max 10MB)."));
            co_return;
        }
        // Only the path is remembered. The bytes are read when an item is saved or the entry is
        // submitted, so the file has to stay in place until then.
        _locationImage = *path;
        _locationImageName = baseName(*path);
        loadPhotoPreview();
        refresh();
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        fail(QStringLiteral("Imeshindikana kupata picha ya eneo: ") + errorText(e));
    }
}

QCoro::Task<void> AssetEntryForm::_pickFile()
{
    QPointer<AssetEntryForm> self = this;
    // The national level differs twice: it has no size limit, and a failed pick ends without a
    // message and leaves the earlier document selected.
    const bool national = m_level.level == Level::Kitaifa;
    try {
        FileDialogs::OpenOptions options;
        options.type = FileDialogs::FileType::Custom;
        options.extensions = {QStringLiteral("pdf"), QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("docx")};
        const std::optional<QString> path = co_await FileDialogs::instance().openFile(this, options);
        if (!self || !path)
            co_return;
        const QFileInfo info(*path);
        if (!info.isFile())
            throw PlatformError(QStringLiteral("FileSystemException: Cannot open file, path = '") + baseName(*path) + QLatin1Char('\''));
        // The branch, zone and sub-zone levels take at most 10 MiB; the national level takes a
        // document of any size (it is queued as a file of its own beside the store).
        if (!national && !fitsSizeCap(info.size())) {
            warn(lookup("fileTooLarge", QStringLiteral("Faili ni kubwa sana (max 10MB)")));
            co_return;
        }
        // Set after the checks, so a refused file does not displace an earlier one.
        _selectedFile = *path;
        _selectedFileName = baseName(*path);
        refresh();
    } catch (const std::exception& e) {
        if (!self || national)
            co_return;
        fail(lookup("filePickError", QStringLiteral("Kosa katika kuchagua faili")) + QStringLiteral(": ") + errorText(e));
    }
}

// ---- submission

SubmissionFields AssetEntryForm::buildFields(const QByteArray& photoBase64) const
{
    SubmissionFields fields;
    // Room for the most that can follow the text fields: three choices, three item lists and two
    // photo fields make 8.
    fields.reserve(m_level.controllerKeys.size() + 8);
    // The text fields exactly as shown (not trimmed), empty ones and hidden blocks' included.
    for (const auto& [key, value] : _controllers->values(m_level.controllerKeys))
        fields.append({key, value.toUtf8()});
    // The choices and the ticked options are sent even when empty, unlike the item lists and the
    // photo, which are left out when there is nothing to send.
    fields.append({QString::fromLatin1(kInatambulika), _selectedInatambulika.value_or(QString()).toUtf8()});
    fields.append({QString::fromLatin1(kHaliUsajili), _selectedHaliUsajili.value_or(QString()).toUtf8()});
    fields.append({QStringLiteral("ulinzi"), ulinziText().toUtf8()});
    const std::pair<Block, const char*> lists[] = {{Block::Fixed, "mali_zisizohamishika_json"},
                                                   {Block::Movable, "mali_hamishika_json"},
                                                   {Block::Livestock, "mifugo_json"}};
    for (const auto& [block, key] : lists) {
        const QList<Json>& items = itemsOf(block);
        // Saved items survive a change of mode, so the mode is tested as well as the list. After a
        // switch from Nyingi to Hakuna the items are still on the form but are not sent.
        if (modeOf(block) != EntryMode::Nyingi || items.isEmpty())
            continue;
        // The whole list goes out as one field: two saved items give one JSON array with two
        // objects.
        Json array = Json::array();
        for (const Json& item : items)
            array.push_back(item);
        fields.append({QString::fromLatin1(key), json::dumpUtf8(array)});
    }
    if (_locationImage) {
        // The caller may pass empty bytes to reserve the photo's place, as _submitData() does
        // before the file has been read.
        fields.append({QString::fromLatin1(kPhotoBase64), photoBase64});
        fields.append({QString::fromLatin1(kPhotoName), _locationImageName.toUtf8()});
    }
    return fields;
}

namespace {

// Said when the post was written and no whole answer came: the server may hold the entry.
QString unknownOutcomeText()
{
    return QStringLiteral("Hatukupata jibu kamili la server: huenda taarifa hizi za mali tayari zimehifadhiwa. "
                          "Angalia ripoti ya mali kabla ya kutuma tena.");
}

} // namespace

QCoro::Task<void> AssetEntryForm::_submitData()
{
    // A second press during a send ends here. There is no wait between this test and the line that
    // sets the flag, so two presses cannot both get through.
    if (_isSubmitting)
        co_return;
    if (!_validateModeSelections())
        co_return;
    if (!_controllers->validate()) {
        showFirstError();
        co_return;
    }
    _syncMahaliFromGpsBeforeSubmit();

    QPointer<AssetEntryForm> self = this;
    // Looked up now because the form may be gone when the result is known. The navigator can then
    // still show the message about an unknown outcome.
    QPointer<Navigator> nav = Navigator::of(this);
    const LevelSpec& level = m_level;
    _isSubmitting = true;
    // Counted from the press to its end: closing the main window meanwhile waits for it.
    SubmissionsInFlight::Token inFlight(level.title);
    refresh();

    const QString endpoint = ServerConfig::primaryServerRoot() + level.script;
    OfflineSyncService& queue = OfflineSyncService::instance();

    // Everything the send and the queueing need is taken from the screen now, before the first
    // wait: once the press is taken the entry is posted or queued to its end from these copies,
    // also when the screen is closed meanwhile. The photo's place among the fields is kept
    // empty until its bytes have been read.
    SubmissionFields fields = buildFields(QByteArray());
    const std::optional<QString> document = _selectedFile;
    // Without a document the name is nullopt, so the placeholder text is not passed on as a file
    // name.
    const std::optional<QString> documentName = _selectedFile ? std::optional<QString>(_selectedFileName) : std::nullopt;
    const std::optional<QString> photo = _locationImage;
    const QString photoName = _locationImageName;
    QByteArray documentBytes;
    std::optional<QString> documentBase64;
    // Tells the failure path whether the files were read and the photo's field filled. An entry
    // that failed before that is incomplete and must not be queued.
    bool built = false;
    QString failure;
    // Evaluates as false until the entry has been written to the queue before its send, and this
    // decides below between releasing that copy and queueing anew.
    OfflineSyncService::Held held;
    // DoneUnreadable: the server answered 2xx with an answer that cannot be read (the script
    // ran); Unknown: the post was written and no whole answer came. Neither is queued: the
    // server may hold the entry, and the replay would post it again.
    enum class Outcome { Accepted, QueuedOffline, QueuedAfterFailure, Failed, DoneUnreadable, Unknown } outcome = Outcome::Failed;
    // The server's own text of a refusal, told with the queued message.
    QString refusalText;
    try {
        // The files are read and encoded on a worker thread: several MiB each, which would
        // otherwise freeze the window.
        struct ReadFiles {
            QByteArray documentBytes;
            std::optional<QString> documentBase64;
            QByteArray photoBase64;
        };
        // The closure captures copies and no pointer to the form, so it can run on the worker even
        // after the form is closed.
        auto readFiles = [document, documentFileName = _selectedFileName, photo, photoName]() {
            ReadFiles read;
            if (document) {
                QFile file(*document);
                if (!file.open(QIODevice::ReadOnly))
                    throw PlatformError(QStringLiteral("FileSystemException: Cannot open file, path = '") + documentFileName + QLatin1Char('\''));
                read.documentBytes = file.readAll();
                read.documentBase64 = QString::fromLatin1(read.documentBytes.toBase64());
            }
            if (photo) {
                QFile file(*photo);
                if (!file.open(QIODevice::ReadOnly))
                    throw PlatformError(QStringLiteral("FileSystemException: Cannot open file, path = '") + photoName + QLatin1Char('\''));
                read.photoBase64 = file.readAll().toBase64();
            }
            return read;
        };
        // An exception from the worker comes out at this wait and goes to the catch block with
        // built still false, so an unreadable file ends as Failed.
        ReadFiles read = co_await background::run(std::move(readFiles));
        documentBytes = std::move(read.documentBytes);
        documentBase64 = std::move(read.documentBase64);
        if (photo) {
            // Fills the place that buildFields() reserved, which keeps the order of the fields.
            // There is one such field, hence the break.
            for (SubmissionField& field : fields) {
                if (field.key == QLatin1String(kPhotoBase64)) {
                    field.value = std::move(read.photoBase64);
                    break;
                }
            }
        }
        built = true;

        if (ConnectivityMonitor::instance().isOffline()) {
            Json queued = co_await fieldsJsonInBackground(fields);
            // Here the entry is queued without a hold, as no send follows. Should the store throw,
            // built is already true, and the failure path below tries once more.
            co_await queue.enqueueMultipartPost(endpoint, std::move(queued), documentBase64, documentName, level.queueType);
            inFlight.setQueued(true);
            outcome = Outcome::QueuedOffline;
        } else {
            // Queued first, then sent: from here on the entry is in the queue (and the replay
            // leaves it alone) until the server has taken it, so a window closed or a program
            // killed during the send leaves it queued for the next start. A store that cannot
            // be written does not stop the send; the user is told only when the send fails too.
            try {
                Json queued = co_await fieldsJsonInBackground(fields);
                held = co_await queue.holdMultipartPost(endpoint, std::move(queued), documentBase64, documentName, level.queueType);
                inFlight.setQueued(bool(held));
            } catch (const std::exception& e) {
                // The exception is swallowed so that the send goes ahead without a queued copy.
                // held stays empty, and a failed send then leads to another try at queueing.
                qWarning().noquote() << QStringLiteral("The submission could not be queued before its send: ") + errorText(e);
            }
            co_await breathe();
            // The post carries the document as raw bytes, while the queue was given it as Base64.
            // Both forms are therefore kept in memory until the result is known.
            HttpRequest request = HttpRequest::postMultipart(QUrl(endpoint), multipartParts(fields, documentName, documentBytes),
                                                             g_replyTimeout);
            request.deadline = HttpRequest::Deadline::HeadersOnly;
            // The level's reading of a reply: `success` true is the answer, false the server's
            // refusal, anything else not its answer (a 2xx so answered: the script ran).
            const AddressWalk::Rule rule = [&level](const HttpResponse& reply) {
                switch (judgeReply(level, reply).outcome) {
                case ReplyOutcome::Accepted:
                    return AddressWalk::Verdict::Accept;
                case ReplyOutcome::Refused:
                    return AddressWalk::Verdict::Refusal;
                case ReplyOutcome::Failed:
                    break;
                }
                return AddressWalk::Verdict::MoveOn;
            };
            const AddressWalk::Outcome sent = co_await AddressWalk::sendOne(std::move(request), level.title, rule);
            // There is no last reply when the send ended without an answer, and nothing is logged
            // then.
            if (const AddressWalk::Attempt* answer = sent.lastReply(); answer && level.replyLog != ReplyLog::None) {
                const HttpResponse& reply = *answer->reply;
                qDebug().noquote() << QStringLiteral("Response Status: ") + QString::number(reply.status);
                if (level.replyLog == ReplyLog::StatusHeadersAndBody) {
                    QStringList headers;
                    for (const auto& [name, value] : reply.headers)
                        headers << QString::fromLatin1(name) + QStringLiteral(": ") + QString::fromLatin1(value);
                    qDebug().noquote() << QStringLiteral("Response Headers: ") + headers.join(QStringLiteral(", "));
                }
                qDebug().noquote() << QStringLiteral("Response Body: ") + reply.body;
            }
            // An accepted reply sets nothing here: outcome is still Failed and is turned into
            // Accepted after the switch. A new result that must not count as success has to set
            // its own outcome or throw.
            switch (sent.result) {
            case AddressWalk::Result::Accepted:
                break;
            case AddressWalk::Result::DoneUnreadable:
                outcome = Outcome::DoneUnreadable;
                break;
            case AddressWalk::Result::Unknown:
                outcome = Outcome::Unknown;
                break;
            case AddressWalk::Result::Refused:
                // Kept apart from the exception because the entry still ends up queued, and the
                // message then names the server's reason in front of the note about queueing.
                refusalText = sent.refusalText;
                throw AppError(judgeReply(level, *sent.lastReply()->reply).text);
            case AddressWalk::Result::NotSent:
                // Every reply whose `success` is not true is a failed post: the entry stays queued.
                if (const AddressWalk::Attempt* answer = sent.lastReply())
                    throw AppError(judgeReply(level, *answer->reply).text);
                try {
                    // With no reply at all this raises the transport's own error. A timeout is
                    // replaced by our own wording, and other errors pass on unchanged to the catch
                    // block below.
                    AddressWalk::replyOrThrow(sent);
                } catch (const TimeoutError&) {
                    throw AppError(timeoutText());
                }
                break;
            }
            if (outcome == Outcome::DoneUnreadable || outcome == Outcome::Unknown)
                qWarning().noquote() << AddressWalk::logLine(level.title, sent);
            // Throwing cases have left the block by now, so an outcome still at its starting value
            // means that the server took the entry.
            if (outcome == Outcome::Failed)
                outcome = Outcome::Accepted;
        }
    } catch (const std::exception& e) {
        // The exception lives only as long as this block, so its text is copied for the message
        // shown at the end. An AppError that is also a PlatformError is worded by errorText() like
        // other platform failures.
        const auto* app = dynamic_cast<const AppError*>(&e);
        // The failure as the user reads it: our own texts bare, the platform's as it words them.
        failure = app && !dynamic_cast<const PlatformError*>(app) ? app->message() : errorText(e);
        outcome = Outcome::Failed;
    }

    const bool serverMayHoldIt = outcome == Outcome::DoneUnreadable || outcome == Outcome::Unknown;
    if (held) {
        // The entry written before the send: dropped once the server took it, or may hold it
        // (never posted again by itself), else kept.
        queue.releaseHeld(held, outcome == Outcome::Accepted || serverMayHoldIt);
        if (outcome == Outcome::Failed)
            outcome = Outcome::QueuedAfterFailure;
    } else if (outcome == Outcome::Failed && built) {
        // Reached when the entry is complete but no copy is in the queue, because an earlier write
        // to the store threw. If this write fails too, the outcome stays Failed and the form keeps
        // the data.
        try {
            Json queued = co_await fieldsJsonInBackground(fields);
            co_await queue.enqueueMultipartPost(endpoint, std::move(queued), documentBase64, documentName, level.queueType);
            outcome = Outcome::QueuedAfterFailure;
        } catch (const std::exception&) {
            outcome = Outcome::Failed;
        }
    }
    // Nothing below needs the file contents, which would otherwise stay in the coroutine's frame
    // until its end.
    documentBytes.clear();
    documentBase64.reset();
    fields.clear();
    // Ended unsent and queued nowhere (a file that could not be read, a store that could not
    // be written): only the form and its message keep the entry, so a window closing meanwhile
    // stays open.
    if (((self && outcome == Outcome::Failed) || outcome == Outcome::Unknown) && SubmissionsInFlight::instance().isClosing())
        SubmissionsInFlight::instance().keepWindowOpen();
    if (!self) {
        // The entry is in no queue and the server may hold it: the screen now shown says so.
        if (outcome == Outcome::Unknown && nav)
            SnackBar::showFor(nav, unknownOutcomeText(), SnackBar::Kind::Error, 8000);
        // The other outcomes end without a message once the form is closed.
        co_return;
    }

    // The form is emptied when the entry is stored, queued or has reached the server, and kept for
    // Unknown and Failed, where the user may need the data again.
    switch (outcome) {
    case Outcome::Accepted:
        succeed(lookup("dataSavedSuccess", QStringLiteral("Data zimehifadhiwa kikamilifu!")));
        _resetForm();
        break;
    case Outcome::QueuedOffline:
        warn(QStringLiteral("Hakuna internet. Taarifa zimehifadhiwa na zitatumwa auto mtandao ukirudi."));
        _resetForm();
        break;
    case Outcome::QueuedAfterFailure:
        // A refusal names its cause, the server's own text.
        warn(refusalText.isEmpty() ? QStringLiteral("Mtandao umevurugika. Taarifa zimehifadhiwa na zitatumwa auto.")
                                   : refusalText + QStringLiteral(". Taarifa zimehifadhiwa na zitatumwa auto."));
        _resetForm();
        break;
    case Outcome::DoneUnreadable:
        // Not a failure: the form is emptied as after a save, so nothing invites a second copy.
        warn(QStringLiteral("Taarifa za mali zimefika kwenye server, lakini jibu lake halikuweza kusomwa. "
                            "Angalia ripoti ya mali kabla ya kutuma tena."));
        _resetForm();
        break;
    case Outcome::Unknown:
        // The form is kept: should the entry not have arrived, it is there to send again.
        fail(unknownOutcomeText(), 8000);
        // Eight seconds instead of the four of a success message, as this text asks the user to
        // check the report before sending again.
        break;
    case Outcome::Failed:
        // The form is kept for another try.
        if (level.queueFailureWithPrefix) {
            // This level setting decides only how the failure is worded. In both branches the
            // typed data, the items and the chosen files remain.
            fail(lookup("errorGeneric", QStringLiteral("Error:")) + QLatin1Char(' ') + failure);
        } else {
            if (outcome == Outcome::Failed)
                qDebug().noquote() << QStringLiteral("Error caught: ") + failure;
            fail(cutForMessage(failure), 8000);
        }
        break;
    }
    // Every path that passed the busy test and still has its form arrives here, since failures
    // were caught above. The flag falls after the reset, so the form comes back already in its
    // final state, and refresh() returns the focus from the indicator to the submit button.
    _isSubmitting = false;
    refresh();
}
