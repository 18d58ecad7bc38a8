#pragma once
// The four asset entry screens (branch, sub-zone, zone, national) are one form design; what
// differs per level is told here as data: the field table (keys, labels, inputs, the required
// rule's block), the order of each block's card, the item keys, the messages and the reply
// rules. AssetEntryForm builds, validates and sends every level from its LevelSpec.
#include "ui/form_builder.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace asset_entry {

enum class Level { Tawi, KandaNdogo, Kanda, Kitaifa };

// The choice each block offers: none, one item typed into the block, or several saved items.
enum class EntryMode { Hakuna, Moja, Nyingi };
QStringList entryModeTexts(); // "Hakuna", "Moja", "Nyingi"
QString entryModeText(EntryMode mode);
std::optional<EntryMode> entryModeFrom(const QString& text);

enum class Block { Fixed, Movable, Livestock };

// One place in a block's card: a row of fields (side by side when more than one), or one of
// the screen's own parts.
enum class Slot {
    Fields,
    GpsButton,          // "Chukua GPS ya Sasa"
    PhotoSection,       // the site photo block
    RegistrationExtras, // branch: the registration number and document, while "Imesajiliwa"
    UploadSection,      // national: "Upload PDF (Ardhi)"
    SecurityOptions,    // "Hali ya Usalama *" and one check box per option
    DocumentButton,     // sub-zone: "Upload PDF: <file>" in the movable card
    SaveRow,            // "Nyingi": the save button and its counter
};
struct CardItem {
    Slot slot = Slot::Fields;
    QStringList keys; // Fields: the keys of the row
};

// Where the document button is.
enum class DocumentPlace { RegistrationExtras, EndCard, MovableCard, UploadSection };

// How the server's reply is read.
enum class ReplyRules {
    Strict,   // empty and HTML bodies named; `success` must be a JSON boolean
    National, // the body goes straight to the JSON reader; `success` true accepts
};
// What is written to the debug console about a reply.
enum class ReplyLog { StatusAndBody, StatusHeadersAndBody, None };

struct BlockSpec {
    Block block;
    QString title;      // "MALI ZISIZOHAMISHIKA" ...
    QString modeKey;    // the mode drop-down's field key
    QList<CardItem> card;
    QStringList requiredKeys; // required while the block is in "Moja"
};

struct LevelSpec {
    Level level;
    QString pageName;   // objectName of the screen
    QString title;      // app bar
    QString heading;
    QString script;     // under primaryServerRoot
    QString queueType;
    bool printAction = false; // the zone's app-bar print button
    // The field table: the text fields of the submission first, in their order (these are the
    // "controllers"), then the drop-downs and check boxes of the screen.
    QList<ui::FieldSpec> fields;
    QStringList controllerKeys;
    QList<BlockSpec> blocks; // fixed, movable, livestock
    // The security options and the keys of their check boxes.
    QStringList ulinziOptions;
    QStringList ulinziKeys;
    // Item records of "Nyingi", keys in order. In the fixed item "inatambulika" and
    // "hali_usajili" are the two choices, "picha_eneo_mali_base64"/"picha_eneo_mali_name" the
    // photo; every other key is a text field, tested (trimmed) before the save.
    QStringList fixedItemKeys;
    QStringList movableItemKeys;   // the text keys; "ulinzi" follows
    QStringList livestockItemKeys;
    QStringList livestockSaveRequired;
    QString requiredMessage;
    QString movableIncompleteMessage;
    QString noSecurityMessage;
    QString livestockIncompleteMessage;
    DocumentPlace documentPlace;
    bool formStaysWhileBusy = false; // sub-zone: the form stays, the button spins
    ReplyRules replyRules = ReplyRules::Strict;
    ReplyLog replyLog = ReplyLog::StatusAndBody;
    QString emptyBodySuffix;       // after "Server Error (N): hakuna jibu kutoka server."
    QString noMessageText;         // a refusal or failure without `message`
    bool queueFailureWithPrefix = false; // national: "Error: " + text in full, 4 s

    const BlockSpec& block(Block b) const;
};

const LevelSpec& levelSpec(Level level);
QList<Level> allLevels();

// Field keys shared by every level.
inline constexpr const char* kInatambulika = "inatambulika";
inline constexpr const char* kHaliUsajili = "hali_usajili";
inline constexpr const char* kPhotoBase64 = "picha_eneo_mali_base64";
inline constexpr const char* kPhotoName = "picha_eneo_mali_name";

} // namespace asset_entry
