/*
 * Builds a scrolling sheet for one member: avatar, name, one line per entry of a static row table,
 * and the edit, fingerprint and verify parts. The constructor creates the widgets, keeps the label
 * and value widgets in m_labels and m_values, and ends with refresh(), which fills their texts
 * from the shared Json row and the translations. Pictures are fetched by coroutines that the
 * constructor starts and that fill their labels when the reply comes; refresh() does not fetch
 * them again. Presses leave the sheet as signals, and nothing here writes to the record.
 */
#include "member_sheet.h"

#include "core/app_localizations.h"
#include "member_pictures.h"
#include "platform/http_client.h"
#include "ui/labels.h"
#include "ui/style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

constexpr int kSheetAvatarSide = 120;

// A picture frame split by a jagged crack: the picture could not be loaded.
QPixmap brokenPictureIcon(int side)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const style::Colours& c = style::colours();
    // Pen widths and points are fractions of the side, so the drawing scales as a whole: at the
    // side of 72 used below, the frame's pen is 4.5 wide and the crack's pen is 4.
    p.setPen(QPen(c.mutedText, side / 16.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double s = side;
    p.drawRoundedRect(QRectF(s * 0.12, s * 0.18, s * 0.76, s * 0.64), s * 0.06, s * 0.06);
    QPolygonF crack;
    // The crack starts on the frame's top edge (0.18) and ends on its bottom edge (0.18 + 0.64 =
    // 0.82). Moving the frame means moving these two ends as well.
    crack << QPointF(s * 0.55, s * 0.18) << QPointF(s * 0.45, s * 0.4) << QPointF(s * 0.58, s * 0.55)
          << QPointF(s * 0.47, s * 0.82);
    p.setPen(QPen(c.error, side / 18.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(crack);
    return pixmap;
}

// A null or empty key marks a fixed label: the built-in text is returned without asking the
// translations, so {"phone", "", "Simu"} shows "Simu" in whatever language is set.
QString sheetText(const char* key, const char* builtIn)
{
    const QString builtInText = QString::fromUtf8(builtIn);
    if (!key || !*key)
        return builtInText;
    return AppLocalizations::text(QString::fromUtf8(key), builtInText);
}

} // namespace

// The list is a function-local static, so its rows keep their addresses for the life of the
// program. m_labels stores pointers to these rows and m_values stores their key pointers; a list
// returned by value would leave both dangling.
const QList<MemberSheet::DetailRow>& MemberSheet::detailRows()
{
    static const QList<DetailRow> rows{
        {"middlename", "", "Jina la Kati"},
        {"othername", "", "Jina Lingine"},
        {"phone", "", "Simu"},
        {"nida", "", "NIDA"},
        {"gender", "", "Jinsia"},
        {"age", "", "Umri"},
        {"region", "", "Mkoa"},
        {"district", "", "Wilaya"},
        {"ward", "", "Kata"},
        {"street", "", "Mtaa"},
        {"citizenship", "", "Uraia"},
        {"zone", "", "Kanda"},
        {"sub_zone", "", "Kanda Ndogo"},
        {"kelmo_role", "", "Huduma KELMO (Faragha/Tawi)"},
        {"denomination", "", "Dhehebu"},
        {"occupation", "occupationLabel", "Kazi"},
        {"skills", "skillsLabel", "Ujuzi"},
        {"marital_status", "maritalStatusLabel", "Hali ya Ndoa"},
        {"education", "educationLevelLabel", "Ngazi ya Elimu"},
        {"spiritual_status", "spiritualStatusLabel", "Hali ya Kiroho"},
        {"spiritual_reason", "spiritualReasonLabel", "Sababu ya Kiroho"},
        {"spiritual_since", "spiritualSinceLabel", "Toka mwaka gani"},
        {"repentance_year", "repentanceYearLabel", "Mwaka uliotubu"},
        {"repentance_place", "repentancePlaceLabel", "Faragha ulikotubia"},
        {"current_retreat", "currentRetreatLabel", "Faragha yako kwa sasa"},
        {"disability_type", "disabilityTypeLabel", "Aina ya Ulemavu"},
        {"has_disability", "disabilityLabel", "Ulemavu"},
    };
    return rows;
}

QString MemberSheet::detailValue(const Json& member, const char* key)
{
    // The test is for an empty text and nothing is trimmed here, so the dash stands for empty text
    // alone.
    const QString value = json::text(json::field(member, key));
    return value.isEmpty() ? QStringLiteral("-") : value;
}

// The record is shared with the caller and must not be null, since refresh() dereferences it. The
// two addresses are fixed for the sheet's life; an absent one means that no request is made for
// that picture.
MemberSheet::MemberSheet(std::shared_ptr<Json> member, bool canEdit, std::optional<QString> profileUrl,
                         std::optional<QString> fingerUrl, QWidget* parent)
    : QFrame(parent)
    , m_member(std::move(member))
    , m_canEdit(canEdit)
    , m_profileUrl(std::move(profileUrl))
    , m_fingerUrl(std::move(fingerUrl))
{
    setObjectName(QStringLiteral("memberSheet"));
    setProperty("dialogFrame", true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 8, 0, 0);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("memberSheetScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content widget has no parent until setWidget() near the end hands it to the scroll area,
    // which then owns it with everything built inside it.
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("memberSheetContent"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 12, 24, 24);
    layout->setSpacing(6);

    m_avatar = new QLabel(content);
    m_avatar->setObjectName(QStringLiteral("sheetAvatar"));
    m_avatar->setFixedSize(kSheetAvatarSide, kSheetAvatarSide);
    // The person icon goes in before any request starts. It is what shows during the load, and it
    // stays when there is no address or the load fails.
    m_avatar->setPixmap(member_pictures::personPlaceholder(kSheetAvatarSide));
    layout->addWidget(m_avatar, 0, Qt::AlignHCenter);
    if (m_profileUrl)
        loadPicture(m_avatar, *m_profileUrl, true);

    m_title = new PlainLabel(content);
    m_title->setObjectName(QStringLiteral("sheetTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    layout->addWidget(m_title);
    layout->addSpacing(8);

    // Each row is passed on by reference into the static list, because _detailRow() keeps its
    // address.
    for (const DetailRow& row : detailRows())
        layout->addWidget(_detailRow(row));
    layout->addSpacing(12);

    m_editButton = new QPushButton(content);
    m_editButton->setObjectName(QStringLiteral("sheetEditButton"));
    // The edit right changes the button's look and text and nothing else. A press emits
    // editRequested with or without the right, so whoever receives the signal has to handle the
    // locked case.
    m_editButton->setProperty("primary", m_canEdit);
    m_editButton->setMinimumHeight(40);
    connect(m_editButton, &QPushButton::clicked, this, &MemberSheet::editRequested);
    layout->addWidget(m_editButton);
    layout->addSpacing(12);

    m_fingerHeading = new QLabel(content);
    m_fingerHeading->setObjectName(QStringLiteral("fingerprintHeading"));
    QFont bold = m_fingerHeading->font();
    bold.setBold(true);
    m_fingerHeading->setFont(bold);
    layout->addWidget(m_fingerHeading);
    m_finger = new QLabel(content);
    m_finger->setObjectName(QStringLiteral("fingerprintPicture"));
    m_finger->setAlignment(Qt::AlignCenter);
    if (m_fingerUrl) {
        // Keeps room for the picture while it loads, so that the button below moves less when it
        // arrives. Without an address, refresh() writes the "not registered" text here instead.
        m_finger->setMinimumHeight(160);
        loadPicture(m_finger, *m_fingerUrl, false);
    }
    layout->addWidget(m_finger);
    layout->addSpacing(12);

    m_verifyButton = new QPushButton(content);
    m_verifyButton->setObjectName(QStringLiteral("viewBiometricsButton"));
    m_verifyButton->setProperty("primary", true);
    m_verifyButton->setMinimumHeight(40);
    connect(m_verifyButton, &QPushButton::clicked, this, &MemberSheet::verifyRequested);
    layout->addWidget(m_verifyButton);
    layout->addStretch(1);

    scroll->setWidget(content);
    outer->addWidget(scroll);
    // The sheet opens at its top, photo and name in sight, with the record itself as the first
    // focus: the arrow and page keys scroll it, and Tab goes on to its buttons (each brought
    // into sight in turn). Its first button sits halfway down: focused first, it would scroll
    // the photo and the name out of sight.
    scroll->setFocusPolicy(Qt::StrongFocus);
    scroll->setProperty("keyScrolled", true);
    scroll->setFocus(Qt::OtherFocusReason);
    // Comes last because refresh() writes to the labels and buttons created above and dereferences
    // their pointers unchecked.
    refresh();
}

QWidget* MemberSheet::_detailRow(const DetailRow& row)
{
    // Builds one line and registers its two labels for refresh(); no text is set here. `row` has
    // to outlive the sheet, as its address and its key pointer are kept.
    auto* line = new QWidget();
    line->setObjectName(QStringLiteral("detailRow_") + QString::fromUtf8(row.key));
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 4, 0, 4);
    auto* label = new QLabel(line);
    label->setObjectName(QStringLiteral("detailLabel"));
    ui::setTone(label, QStringLiteral("muted"));
    layout->addWidget(label);
    layout->addStretch(1);
    auto* value = new PlainLabel(line);
    value->setObjectName(QStringLiteral("detailValue"));
    value->setWordWrap(true);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont f = value->font();
    f.setBold(true);
    value->setFont(f);
    layout->addWidget(value, 2);
    // Compares the characters, not the pointers. This key alone gets the small edit button, so
    // renaming it in the row table would make the button vanish.
    if (qstrcmp(row.key, "spiritual_status") == 0) {
        auto* edit = new QToolButton(line);
        edit->setObjectName(QStringLiteral("editSpiritualButton"));
        edit->setText(QStringLiteral("✎"));
        edit->setAutoRaise(true);
        edit->setToolTip(sheetText("editSpiritualStatusTooltip", "Edit Hali ya Kiroho"));
        // The button's text is a lone pencil sign, so the tooltip also serves as its name for
        // assistive tools. Both are set once; refresh() does not renew them.
        edit->setAccessibleName(edit->toolTip());
        connect(edit, &QToolButton::clicked, this, &MemberSheet::spiritualEditRequested);
        layout->addWidget(edit);
    }
    m_values.append({row.key, value});
    m_labels.append({&row, label});
    return line;
}

// Reads the shared record afresh and writes over the texts, so it can be called any number of
// times. The built-in and translated labels are set again too; the pictures and the edit right
// stay as they were at construction.
void MemberSheet::refresh()
{
    const Json& member = *m_member;
    // The blank is added whatever the names hold: with a first name "A" and no last name, the
    // title is "A" followed by a blank.
    m_title->setText(json::text(json::field(member, "firstname")) + QLatin1Char(' ') + json::text(json::field(member, "lastname")));
    for (const auto& [row, label] : m_labels)
        label->setText(sheetText(row->labelKey, row->label));
    for (const auto& [key, value] : m_values)
        value->setText(detailValue(member, key));
    m_editButton->setText(m_canEdit ? sheetText("editMemberButton", "Hariri Taarifa Zote")
                                    : QStringLiteral("Hariri imefungwa (Admin atoe access)"));
    m_fingerHeading->setText(sheetText("fingerprintPhotoLabel", "Alama ya Kidole iliyosajiliwa:"));
    // Done only when there is no address, because setText() on a QLabel discards its pixmap: a
    // loaded fingerprint would disappear at the next refresh.
    if (!m_fingerUrl)
        m_finger->setText(sheetText("notRegistered", "Haikusajiliwa"));
    m_verifyButton->setText(sheetText("viewBiometricsButton", "Angalia Biometria"));
}

// Starts the fetch and returns at once. The coroutine runs on by itself, and the QPointer tells it
// whether the label still exists when the reply is in.
void MemberSheet::loadPicture(QLabel* target, const QString& url, bool circle)
{
    QPointer<QLabel> label = target;
    // The values are passed as parameters, not captured. The lambda object is a temporary that is
    // gone after this statement, whereas parameters are copied into the coroutine's frame and last
    // until it ends; captures would dangle after the first wait.
    [](QPointer<QLabel> label, QString url, bool circle) -> QCoro::Task<void> {
        QPixmap picture;
        // A failed request, a status other than 200 and bytes that are no picture all leave
        // `picture` null, so the isNull() tests below cover every kind of failure.
        try {
            const HttpResponse reply = co_await HttpClient::send(HttpRequest::get(QUrl(url), 20s));
            if (reply.status == 200)
                picture.loadFromData(reply.rawBody);
        } catch (...) {
        }
        if (!label)
            co_return;
        if (circle) {
            // A profile picture that fails to load leaves the person icon.
            if (!picture.isNull())
                label->setPixmap(member_pictures::circular(picture, kSheetAvatarSide));
        } else if (picture.isNull()) {
            label->setProperty("broken", true);
            label->setPixmap(brokenPictureIcon(72));
        } else {
            label->setProperty("broken", false);
            // Fitted into 320 by 240 with its proportions kept, enlarging as well as shrinking:
            // both a 640 by 640 and a 100 by 100 picture become 240 by 240.
            label->setPixmap(picture.scaled(320, 240, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
    }(label, url, circle);
}
