/*
 * Builds the constant tables that describe the four asset entry screens. levelSpec() hands out one
 * of four specs, each made by its own make function: that function fills in the texts and reply
 * rules, collects the differing keys and labels in a Differences, and passes both to assemble().
 * There the field table, the block cards, the required keys and the item keys are derived
 * together, so that one key keeps the same spelling in all of them. The document place has to be
 * set before assemble() runs, because the cards are laid out from it.
 */
#include "asset_entry_levels.h"

#include "core/choice_lists.h"

namespace asset_entry {

using ui::FieldKind;
using ui::FieldSpec;

// The order has to stay that of the EntryMode enumerators, because the two conversions below go by
// position.
QStringList entryModeTexts()
{
    return {QStringLiteral("Hakuna"), QStringLiteral("Moja"), QStringLiteral("Nyingi")};
}

QString entryModeText(EntryMode mode)
{
    // The enumerator is the index: EntryMode::Nyingi is 2 and gives "Nyingi". A value outside the
    // enum would run past the list.
    return entryModeTexts().at(int(mode));
}

std::optional<EntryMode> entryModeFrom(const QString& text)
{
    // The match is exact and case-sensitive: "Moja" is found at 1 and becomes EntryMode::Moja,
    // while "moja" or an empty text gives -1 and so no mode.
    const int i = int(entryModeTexts().indexOf(text));
    if (i < 0)
        return std::nullopt;
    return EntryMode(i);
}

// The reference points into this spec's own block list, so it is good only as long as the spec
// lives and its blocks are not replaced.
const BlockSpec& LevelSpec::block(Block b) const
{
    for (const BlockSpec& spec : blocks)
        if (spec.block == b)
            return spec;
    // assemble() puts in one entry per Block value, so the loop finds a match in an assembled
    // spec. A new Block value needs its entry there too, since reaching this point is undefined
    // behaviour.
    Q_UNREACHABLE();
}

namespace {

// Base of the choice and read-only helpers, which change the kind afterwards. Two fields given the
// same row name form a pair, as mkoa and wilaya do with "mkoaWilaya".
FieldSpec text(const char* key, const char* label, const char* row = "")
{
    FieldSpec f;
    f.key = QString::fromLatin1(key);
    f.label = QString::fromUtf8(label);
    f.kind = FieldKind::Text;
    f.row = QString::fromLatin1(row);
    return f;
}

FieldSpec readOnly(const char* key, const char* label)
{
    FieldSpec f = text(key, label);
    f.kind = FieldKind::ReadOnly;
    return f;
}

// The choices may be empty, as for wilaya, which gets no list in this table.
FieldSpec choice(const char* key, const char* label, const QStringList& choices, const char* row = "")
{
    FieldSpec f = text(key, label, row);
    f.kind = FieldKind::Choice;
    f.choices = choices;
    return f;
}

// Takes QStrings, unlike the helpers above, because the keys and labels of the security check
// boxes come out of lists at run time. The unticked start is held as the text "false".
FieldSpec check(const QString& key, const QString& label)
{
    FieldSpec f;
    f.key = key;
    f.label = label;
    f.kind = FieldKind::Check;
    f.initial = QStringLiteral("false");
    return f;
}

QStringList keysOf(const QList<FieldSpec>& fields)
{
    QStringList out;
    for (const FieldSpec& f : fields)
        out << f.key;
    return out;
}

CardItem row(QStringList keys) { return {Slot::Fields, std::move(keys)}; }
CardItem part(Slot slot) { return {slot, {}}; }

// What the three level kinds share: the fields from the region to the livestock place, the
// blocks' cards and the item keys, with the owner keys and the names that differ put in.
struct Differences {
    Level level;
    QList<FieldSpec> ownerFields;   // before the region
    QString assetNameKey;           // jina_mali / jina_la_mali
    // When false, assemble() leaves the field out of the controllers, the movable card and the
    // movable keys alike, so the three stay in step.
    bool movableName = true;        // jina_mali_hamishika
    QString registrationNameKey;    // jina_usajili / jina_la_usajili_hamishika
    QString livestockPlaceLabel;
    QList<FieldSpec> extraControllers; // after the livestock place (branch: namba_usajili_mali_tawi)
    QString movableModeLabel;
    // The number of options also decides how many check box keys the level gets.
    QStringList ulinziOptions;
};

// Takes the spec by value, with texts and documentPlace already set, and returns it completed. The
// fixed item keys are appended rather than assigned, so the spec has to come in with that list
// empty.
LevelSpec assemble(const Differences& d, LevelSpec spec)
{
    const QString nameKey = d.assetNameKey;
    // The list starts with the owner fields and is extended in submission order, so moving a line
    // here changes the order of controllerKeys.
    QList<FieldSpec> controllers = d.ownerFields;
    controllers << choice("mkoa", "Mkoa *", choice_lists::regionChoices(), "mkoaWilaya")
                << choice("wilaya", "Wilaya *", {}, "mkoaWilaya")
                << text("kata", "Kata *", "kataKijiji") << text("kijiji", "Kijiji/Mtaa *", "kataKijiji")
                << text("kitongoji", "Kitongoji *");
    // The helper takes character literals, but this key is a QString that differs per level, so
    // the field is made with an empty key and given the real one straight after.
    FieldSpec assetName = text("", "Jina la Mali *");
    assetName.key = nameKey;
    controllers << assetName << readOnly("gps_location", "Coordinate (GPS Location) *")
                << readOnly("mahali_mali_ilipo", "Mahali Mali Ilipo *") << text("ukubwa", "Ukubwa wa Kiwanja/Shamba *");
    if (d.movableName)
        controllers << text("jina_mali_hamishika", "Jina la Mali *");
    FieldSpec registrationName = text("", "Jina la Usajili *");
    registrationName.key = d.registrationNameKey;
    controllers << registrationName << text("namba_usajili", "Namba ya Usajili *") << text("aina", "Aina *", "ainaMuundo")
                << text("muundo", "Muundo *", "ainaMuundo") << text("thamani_gharama", "Thamani/Gharama *")
                << text("aina_mfugo", "Aina ya Mfugo *") << text("idadi_mfugo", "Idadi ya Mfugo *");
    FieldSpec livestockPlace = text("mahali_mfugo", "");
    livestockPlace.label = d.livestockPlaceLabel;
    controllers << livestockPlace << d.extraControllers;
    // Taken before the screen's own fields are joined on, so the modes, the two choices and the
    // check boxes do not count as controllers.
    spec.controllerKeys = keysOf(controllers);

    const QStringList modes = entryModeTexts();
    QList<FieldSpec> screenFields;
    // The three mode keys used in this list are repeated as modeKey in the blocks below; a block
    // finds its drop-down by that text, so both have to change together.
    screenFields << choice("maliZisizohamishikaMode", "Mali zisizohamishika zipo", modes)
                 << choice(kInatambulika, "Inatambulika na Wanajumuiya?", {QStringLiteral("Ndio"), QStringLiteral("Hapana")})
                 << choice(kHaliUsajili, "Hali ya Usajili", {QStringLiteral("Imesajiliwa"), QStringLiteral("Haijasajiliwa")});
    FieldSpec movableMode = choice("maliHamishikaMode", "", modes);
    movableMode.label = d.movableModeLabel;
    screenFields << movableMode;
    // The order is tied to the option texts: key i belongs to option i.
    static const QStringList allUlinziKeys{QStringLiteral("ulinzi_gps"), QStringLiteral("ulinzi_shirikishi"),
                                           QStringLiteral("ulinzi_hakuna"), QStringLiteral("ulinzi_binafsi")};
    spec.ulinziOptions = d.ulinziOptions;
    // Four options take all four keys. The national level has three, so it takes ulinzi_gps,
    // ulinzi_shirikishi and ulinzi_hakuna, and ulinzi_binafsi drops out.
    spec.ulinziKeys = allUlinziKeys.mid(0, d.ulinziOptions.size());
    for (int i = 0; i < d.ulinziOptions.size(); ++i)
        screenFields << check(spec.ulinziKeys[i], d.ulinziOptions[i]);
    screenFields << choice("mifugoMode", "Mifugo ipo", modes);
    spec.fields = controllers + screenFields;

    // Owner rows: one field per row.
    QList<CardItem> fixedCard;
    QStringList fixedRequired;
    // The national level has two owners, so its card opens with a row for nchi and one for kanda;
    // the other levels get a single row.
    for (const FieldSpec& owner : d.ownerFields) {
        fixedCard << row({owner.key});
        fixedRequired << owner.key;
    }
    // The order of this list is the order of the card, with the button and photo parts standing
    // between the field rows they belong to.
    fixedCard << row({QStringLiteral("mkoa"), QStringLiteral("wilaya")}) << row({QStringLiteral("kata"), QStringLiteral("kijiji")})
              << row({QStringLiteral("kitongoji")}) << row({nameKey}) << row({QStringLiteral("gps_location")})
              << part(Slot::GpsButton) << row({QStringLiteral("mahali_mali_ilipo")}) << part(Slot::PhotoSection)
              << row({QString::fromLatin1(kInatambulika)}) << row({QString::fromLatin1(kHaliUsajili)});
    // Each document place adds its slot at its own point of a card. DocumentPlace::EndCard matches
    // none of the three tests in this function, so at that level no block's card holds a document
    // slot.
    if (spec.documentPlace == DocumentPlace::RegistrationExtras)
        fixedCard << part(Slot::RegistrationExtras);
    fixedCard << row({QStringLiteral("ukubwa")});
    if (spec.documentPlace == DocumentPlace::UploadSection)
        fixedCard << part(Slot::UploadSection);
    fixedCard << part(Slot::SaveRow);
    // The two choices, kInatambulika and kHaliUsajili, are on the card but not in this list, so
    // the block's required keys do not cover them.
    fixedRequired << QStringLiteral("mkoa") << QStringLiteral("wilaya") << QStringLiteral("kata") << QStringLiteral("kijiji")
                  << QStringLiteral("kitongoji") << nameKey << QStringLiteral("gps_location")
                  << QStringLiteral("mahali_mali_ilipo") << QStringLiteral("ukubwa");

    QList<CardItem> movableCard;
    // One list serves both as the block's required keys and as the keys of a saved movable item.
    // It has six keys when movableName is set and five when it is not.
    QStringList movableKeys;
    if (d.movableName)
        movableKeys << QStringLiteral("jina_mali_hamishika");
    movableKeys << d.registrationNameKey << QStringLiteral("namba_usajili") << QStringLiteral("aina") << QStringLiteral("muundo")
                << QStringLiteral("thamani_gharama");
    if (d.movableName)
        movableCard << row({QStringLiteral("jina_mali_hamishika")});
    movableCard << row({d.registrationNameKey}) << row({QStringLiteral("namba_usajili")})
                << row({QStringLiteral("aina"), QStringLiteral("muundo")}) << row({QStringLiteral("thamani_gharama")})
                << part(Slot::SecurityOptions);
    if (spec.documentPlace == DocumentPlace::MovableCard)
        movableCard << part(Slot::DocumentButton);
    movableCard << part(Slot::SaveRow);

    // Used for the card rows, the required keys and the item keys. The rows are picked by index,
    // so three entries have to remain.
    const QStringList livestockKeys{QStringLiteral("aina_mfugo"), QStringLiteral("idadi_mfugo"), QStringLiteral("mahali_mfugo")};
    QList<CardItem> livestockCard{row({livestockKeys[0]}), row({livestockKeys[1]}), row({livestockKeys[2]}), part(Slot::SaveRow)};

    // Each entry gives, in order, the block, its title, the key of its mode field, its card and
    // its required keys.
    spec.blocks = {
        {Block::Fixed, QStringLiteral("MALI ZISIZOHAMISHIKA"), QStringLiteral("maliZisizohamishikaMode"), fixedCard, fixedRequired},
        {Block::Movable, QStringLiteral("MALI INAYOHAMISHIKA"), QStringLiteral("maliHamishikaMode"), movableCard, movableKeys},
        {Block::Livestock, QStringLiteral("TAARIFA ZA MIFUGO"), QStringLiteral("mifugoMode"), livestockCard, livestockKeys},
    };

    // FixedAssetItem: the owner keys, the place, the name, the position, the two choices, the
    // size and the photo.
    for (const FieldSpec& owner : d.ownerFields)
        spec.fixedItemKeys << owner.key;
    // Follows the owner keys added just before. Unlike the required keys, this list also holds the
    // two choices and the photo's two keys, since they are part of the saved record.
    spec.fixedItemKeys << QStringLiteral("mkoa") << QStringLiteral("wilaya") << QStringLiteral("kata") << QStringLiteral("kijiji")
                       << QStringLiteral("kitongoji") << nameKey << QStringLiteral("gps_location")
                       << QStringLiteral("mahali_mali_ilipo") << QString::fromLatin1(kInatambulika)
                       << QString::fromLatin1(kHaliUsajili) << QStringLiteral("ukubwa") << QString::fromLatin1(kPhotoBase64)
                       << QString::fromLatin1(kPhotoName);
    spec.movableItemKeys = movableKeys;
    spec.livestockItemKeys = livestockKeys;
    return spec;
}

// The list is shared by the levels; the national one copies the first three entries, so an option
// added or moved here reaches that level too.
const QStringList& fourUlinziOptions()
{
    static const QStringList options{QStringLiteral("GPS"), QStringLiteral("Ulinzi Shirikishi"), QStringLiteral("Hakuna Ulinzi"),
                                     QStringLiteral("Kwa Mtu Binafsi")};
    return options;
}

// Common start of the branch, sub-zone and zone specs. The caller still has to set the page texts,
// the script, the queue type and documentPlace, which has no default value and would otherwise be
// read uninitialised in assemble().
LevelSpec strictLevel(Level level)
{
    LevelSpec spec;
    spec.level = level;
    spec.requiredMessage = QStringLiteral("Hii sehemu inahitajika");
    spec.movableIncompleteMessage = QStringLiteral("Jaza taarifa zote za mali inayohamishika kwanza.");
    spec.noSecurityMessage = QStringLiteral("Chagua angalau hali moja ya usalama.");
    spec.livestockIncompleteMessage = QStringLiteral("Jaza aina na idadi ya mfugo kwanza.");
    // Shorter than the livestock block's required keys: a save in "Nyingi" needs kind and number,
    // while mahali_mfugo is required only in "Moja".
    spec.livestockSaveRequired = {QStringLiteral("aina_mfugo"), QStringLiteral("idadi_mfugo")};
    spec.replyRules = ReplyRules::Strict;
    spec.replyLog = ReplyLog::StatusAndBody;
    spec.noMessageText = QStringLiteral("Kosa lilifikia server");
    return spec;
}

// Names used by the three levels with a single owner field. movableName keeps its default of true,
// so these levels have the jina_mali_hamishika field.
Differences sharedDifferences(Level level, FieldSpec owner)
{
    Differences d;
    d.level = level;
    d.ownerFields = {owner};
    d.assetNameKey = QStringLiteral("jina_mali");
    d.registrationNameKey = QStringLiteral("jina_usajili");
    d.livestockPlaceLabel = QStringLiteral("Mahali Ilipo");
    d.movableModeLabel = QStringLiteral("Mali inayohamishika zipo");
    d.ulinziOptions = fourUlinziOptions();
    return d;
}

LevelSpec makeTawi()
{
    // The shared values come first, so that the assignments below can replace the messages that
    // differ for the branch.
    LevelSpec spec = strictLevel(Level::Tawi);
    spec.pageName = QStringLiteral("maliTawiPage");
    spec.title = QStringLiteral("Mali za Tawi");
    spec.heading = QStringLiteral("FOMU YA TAARIFA ZA MALI ZA TAWI");
    spec.script = QStringLiteral("add_mali_tawi.php");
    spec.queueType = QStringLiteral("mali_tawi");
    spec.documentPlace = DocumentPlace::RegistrationExtras;
    // The branch screen's own texts have no full stop.
    spec.movableIncompleteMessage = QStringLiteral("Jaza taarifa zote za mali inayohamishika kwanza");
    spec.noSecurityMessage = QStringLiteral("Chagua angalau hali moja ya usalama");
    spec.livestockIncompleteMessage = QStringLiteral("Jaza aina na idadi ya mfugo kwanza");
    Differences d = sharedDifferences(Level::Tawi, text("jina_tawi", "Jina la Tawi *"));
    d.movableModeLabel = QStringLiteral("Mali Inayohamishika zipo");
    // Required whenever it is shown (while "Imesajiliwa" is chosen), whatever the mode.
    FieldSpec number = text("namba_usajili_mali_tawi", "Namba ya Usajili wa Mali *");
    number.required = true;
    // Ends up as the last controller, after mahali_mfugo. It is in no block's required keys or
    // item keys, so its own flag carries the rule.
    d.extraControllers = {number};
    return assemble(d, spec);
}

LevelSpec makeKandaNdogo()
{
    LevelSpec spec = strictLevel(Level::KandaNdogo);
    spec.pageName = QStringLiteral("maliKandaNdogoPage");
    spec.title = QStringLiteral("Mali za Kanda Ndogo");
    spec.heading = QStringLiteral("FOMU YA TAARIFA ZA MALI ZA KANDA NDOGO");
    spec.script = QStringLiteral("add_mali_kanda_ndogo.php");
    spec.queueType = QStringLiteral("mali_kanda_ndogo");
    // Puts the document button into the movable card, between the security options and the save
    // row.
    spec.documentPlace = DocumentPlace::MovableCard;
    spec.formStaysWhileBusy = true;
    return assemble(sharedDifferences(Level::KandaNdogo, text("jina_kanda_ndogo", "Jina la Kanda Ndogo *")), spec);
}

LevelSpec makeKanda()
{
    LevelSpec spec = strictLevel(Level::Kanda);
    spec.pageName = QStringLiteral("maliKandaPage");
    spec.title = QStringLiteral("Mali za Kanda");
    spec.heading = QStringLiteral("FOMU YA TAARIFA ZA MALI ZA KANDA");
    spec.script = QStringLiteral("add_mali_kanda.php");
    spec.queueType = QStringLiteral("mali_kanda");
    spec.printAction = true;
    spec.documentPlace = DocumentPlace::EndCard;
    spec.replyLog = ReplyLog::StatusHeadersAndBody;
    // The leading space matters because the suffix is joined on directly: an empty reply with
    // status 500 reads "Server Error (500): hakuna jibu kutoka server. Angalia server logs."
    spec.emptyBodySuffix = QStringLiteral(" Angalia server logs.");
    return assemble(sharedDifferences(Level::Kanda, text("jina_kanda", "Jina la Kanda *")), spec);
}

// Starts from an empty spec instead of strictLevel(), so a value added there does not reach the
// national level and has to be set here as well.
LevelSpec makeKitaifa()
{
    LevelSpec spec;
    spec.level = Level::Kitaifa;
    spec.pageName = QStringLiteral("maliKitaifaPage");
    spec.title = QStringLiteral("Mali za Kitaifa");
    spec.heading = QStringLiteral("FOMU YA TAARIFA ZA MALI ZA KITAIFA");
    spec.script = QStringLiteral("add_mali.php");
    spec.queueType = QStringLiteral("mali_kitaifa");
    spec.documentPlace = DocumentPlace::UploadSection;
    spec.requiredMessage = QStringLiteral("Lazima");
    spec.movableIncompleteMessage = QStringLiteral("Jaza taarifa zote za mali inayohamishika kwanza.");
    spec.noSecurityMessage = QStringLiteral("Chagua angalau hali moja ya usalama.");
    spec.livestockIncompleteMessage = QStringLiteral("Jaza taarifa zote za mfugo kwanza.");
    // Here the place is needed for a save too, which is why its label below carries the star.
    spec.livestockSaveRequired = {QStringLiteral("aina_mfugo"), QStringLiteral("idadi_mfugo"), QStringLiteral("mahali_mfugo")};
    spec.replyRules = ReplyRules::National;
    spec.replyLog = ReplyLog::None;
    spec.noMessageText = QStringLiteral("Imeshindwa kutuma taarifa");
    spec.queueFailureWithPrefix = true;

    Differences d;
    d.level = Level::Kitaifa;
    d.ownerFields = {choice("nchi", "Jina la Nchi *", choice_lists::nationalities()), text("kanda", "Jina la Kanda *")};
    d.assetNameKey = QStringLiteral("jina_la_mali");
    // Leaves the movable item with the registration name, number, kind, structure and value as its
    // five text keys.
    d.movableName = false;
    d.registrationNameKey = QStringLiteral("jina_la_usajili_hamishika");
    d.livestockPlaceLabel = QStringLiteral("Mahali Ilipo *");
    d.movableModeLabel = QStringLiteral("Mali inayohamishika zipo");
    d.ulinziOptions = fourUlinziOptions().mid(0, 3);
    return assemble(d, spec);
}

} // namespace

// The first call builds all four specs, whichever level is asked for. They live until the program
// ends, so callers may keep the reference.
const LevelSpec& levelSpec(Level level)
{
    static const LevelSpec tawi = makeTawi();
    static const LevelSpec kandaNdogo = makeKandaNdogo();
    static const LevelSpec kanda = makeKanda();
    static const LevelSpec kitaifa = makeKitaifa();
    switch (level) {
    case Level::Tawi:
        return tawi;
    case Level::KandaNdogo:
        return kandaNdogo;
    case Level::Kanda:
        return kanda;
    case Level::Kitaifa:
        // Leaves the switch for the return below, which gives the function a value on every path.
        break;
    }
    return kitaifa;
}

QList<Level> allLevels()
{
    return {Level::Tawi, Level::KandaNdogo, Level::Kanda, Level::Kitaifa};
}

} // namespace asset_entry
