/*
 * Builds form fields from a list of specs and reads, sets and validates their values by key. The
 * specs give the order, and a keyed table holds each field's widgets and rules. A field's widgets
 * are created the first time they are asked for; until then its value is the spec's initial text,
 * and afterwards the widget holds it. User edits and setText both end in valueChanged, with
 * m_settingValue muting the widgets' own signals while the form itself changes them. validate
 * writes its messages into the error label under each input.
 */
#include "form_builder.h"

#include "labels.h"

#include "style.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace ui {

FormBuilder::FormBuilder(QList<FieldSpec> specs, QObject* parent) : QObject(parent), m_specs(std::move(specs))
{
    for (const FieldSpec& spec : std::as_const(m_specs)) {
        // Keys must be unique: a second insert would replace the first field while both specs
        // stayed in the list.
        Q_ASSERT_X(!m_fields.contains(spec.key), "FormBuilder", "a key appears twice in one form");
        Field f;
        f.spec = spec;
        m_fields.insert(spec.key, f);
    }
}

FormBuilder::~FormBuilder() = default;

QStringList FormBuilder::keys() const
{
    QStringList out;
    out.reserve(m_specs.size());
    for (const FieldSpec& spec : m_specs)
        out << spec.key;
    return out;
}

void FormBuilder::setLabelLookup(LabelLookup lookup)
{
    m_lookup = std::move(lookup);
    retranslate();
}

// The rule is kept and run at each validate, so it can depend on the current values of other
// fields.
void FormBuilder::setRequiredWhen(const QString& key, RequiredWhen rule) { field(key).requiredWhen = std::move(rule); }

void FormBuilder::setValidator(const QString& key, Validator validator) { field(key).validator = std::move(validator); }

// For callers that need the field to exist: an unknown key is a programming error, caught by the
// assertion in debug builds only. find is the lookup that tolerates unknown keys.
FormBuilder::Field& FormBuilder::field(const QString& key)
{
    auto it = m_fields.find(key);
    Q_ASSERT_X(it != m_fields.end(), "FormBuilder", qPrintable(QStringLiteral("no field ") + key));
    return *it;
}

const FormBuilder::Field* FormBuilder::find(const QString& key) const
{
    auto it = m_fields.constFind(key);
    return it == m_fields.cend() ? nullptr : &*it;
}

QString FormBuilder::caption(const Field& f) const
{
    if (m_lookup && !f.spec.labelKey.isEmpty())
        return m_lookup(f.spec.labelKey, f.spec.label);
    return f.spec.label;
}

// Builds box, caption, input and error label for one field. In each branch the initial value is
// set before the change signal is connected, so building a field does not emit valueChanged. The
// box has no parent until the caller places it.
void FormBuilder::create(Field& f)
{
    const FieldSpec& spec = f.spec;
    auto* box = new QWidget();
    box->setObjectName(spec.key + QStringLiteral("Box"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    QWidget* input = nullptr;
    // A check box carries its own caption, so f.caption stays null for this kind; later code tells
    // the two cases apart by that.
    if (spec.kind == FieldKind::Check) {
        auto* check = new QCheckBox(box);
        check->setChecked(spec.initial == QLatin1String("true"));
        connect(check, &QCheckBox::toggled, this, [this, key = spec.key] {
            if (!m_settingValue)
                emit valueChanged(key);
        });
        input = check;
    } else {
        auto* label = new QLabel(box);
        label->setObjectName(spec.key + QStringLiteral("Label"));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        layout->addWidget(label);
        f.caption = label;
        if (spec.kind == FieldKind::Choice) {
            auto* combo = new QComboBox(box);
            combo->addItems(spec.choices);
            // An initial text that is not among the choices gives -1, which leaves nothing
            // selected instead of the first item.
            combo->setCurrentIndex(spec.choices.indexOf(spec.initial));
            combo->setMinimumHeight(32);
            connect(combo, &QComboBox::currentIndexChanged, this, [this, key = spec.key] {
                if (!m_settingValue)
                    emit valueChanged(key);
            });
            input = combo;
        } else if (spec.kind == FieldKind::Multiline) {
            auto* edit = new QPlainTextEdit(box);
            // Tab moves on to the next field instead of typing a tab character.
            edit->setTabChangesFocus(true);
            edit->setPlainText(spec.initial);
            // At least two lines high, whatever the spec says. With a line spacing of 16 and
            // maxLines 4 the height is 16 * 4 + 14 = 78 pixels.
            const int lines = qMax(2, spec.maxLines);
            edit->setFixedHeight(QFontMetrics(edit->font()).lineSpacing() * lines + 14);
            connect(edit, &QPlainTextEdit::textChanged, this, [this, key = spec.key] {
                if (!m_settingValue)
                    emit valueChanged(key);
            });
            input = edit;
        } else {
            auto* edit = new QLineEdit(box);
            edit->setText(spec.initial);
            edit->setMinimumHeight(32);
            if (spec.kind == FieldKind::ReadOnly) {
                edit->setReadOnly(true);
                // Tab skips a read-only field, but a click can still focus it to select and copy
                // the text.
                edit->setFocusPolicy(Qt::ClickFocus);
            }
            if (spec.kind == FieldKind::Password)
                edit->setEchoMode(QLineEdit::Password);
            if (spec.kind == FieldKind::Number)
                edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            connect(edit, &QLineEdit::textChanged, this, [this, key = spec.key] {
                if (!m_settingValue)
                    emit valueChanged(key);
            });
            // Only the single-line kinds ask for submission on Enter; in a multiline field Enter
            // starts a new line.
            connect(edit, &QLineEdit::returnPressed, this, [this, key = spec.key] { emit submitRequested(key); });
            input = edit;
        }
    }
    input->setObjectName(spec.key + QStringLiteral("Field"));
    input->setParent(box);
    layout->addWidget(input);

    auto* error = new QLabel(box);
    error->setObjectName(spec.key + QStringLiteral("Error"));
    error->setTextFormat(Qt::PlainText);
    error->setWordWrap(true);
    QPalette pal = error->palette();
    pal.setColor(QPalette::WindowText, style::error());
    error->setPalette(pal);
    error->hide();
    layout->addWidget(error);

    f.box = box;
    f.input = input;
    f.error = error;
    if (f.caption)
        f.caption->setText(caption(f));
    else if (auto* check = qobject_cast<QCheckBox*>(input))
        check->setText(caption(f));
    if (f.caption)
        f.caption->setBuddy(input);
}

QWidget* FormBuilder::box(const QString& key)
{
    Field& f = field(key);
    if (!f.box)
        create(f);
    return f.box;
}

QWidget* FormBuilder::input(const QString& key)
{
    Field& f = field(key);
    if (!f.box)
        create(f);
    return f.input;
}

// Fields appear in spec order, whatever the order of `keys`; an empty list means all of them.
// Neighbouring fields with the same row name share one horizontal line, and a field without a row
// name ends it. Rows a, a, none, a give a pair, a single field, then a new line. Fields that were
// not asked for are skipped without ending the row.
void FormBuilder::addTo(QBoxLayout* layout, const QStringList& keys)
{
    const QStringList wanted = keys.isEmpty() ? this->keys() : keys;
    QHBoxLayout* currentRow = nullptr;
    QString currentRowName;
    for (const FieldSpec& spec : std::as_const(m_specs)) {
        if (!wanted.contains(spec.key))
            continue;
        QWidget* b = box(spec.key);
        if (spec.row.isEmpty()) {
            currentRow = nullptr;
            currentRowName.clear();
            layout->addWidget(b);
            continue;
        }
        if (!currentRow || currentRowName != spec.row) {
            currentRow = new QHBoxLayout();
            currentRow->setContentsMargins(0, 0, 0, 0);
            currentRow->setSpacing(12);
            layout->addLayout(currentRow);
            currentRowName = spec.row;
        }
        // Equal stretch shares the width evenly. Top alignment keeps the neighbours in place when
        // an error message makes one box taller.
        currentRow->addWidget(b, 1, Qt::AlignTop);
    }
}

QWidget* FormBuilder::build(const QStringList& keys, QWidget* parent)
{
    auto* host = new QWidget(parent);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    addTo(layout, keys);
    return host;
}

QString FormBuilder::text(const QString& key) const
{
    const Field* f = find(key);
    if (!f)
        return {};
    if (!f->input)
        return f->spec.initial;
    if (auto* edit = qobject_cast<QLineEdit*>(f->input.data()))
        return edit->text();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(f->input.data()))
        return edit->toPlainText();
    if (auto* combo = qobject_cast<QComboBox*>(f->input.data()))
        return combo->currentIndex() < 0 ? QString() : combo->currentText();
    if (auto* check = qobject_cast<QCheckBox*>(f->input.data()))
        return check->isChecked() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

// Builds the field if needed, then emits valueChanged exactly once, even when the value is
// unchanged. Check fields take the text "true" as checked and anything else as unchecked.
void FormBuilder::setText(const QString& key, const QString& value)
{
    input(key); // the value lives in the widget
    Field& f = field(key);
    m_settingValue = true;
    if (auto* edit = qobject_cast<QLineEdit*>(f.input.data()))
        edit->setText(value);
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(f.input.data()))
        edit->setPlainText(value);
    else if (auto* combo = qobject_cast<QComboBox*>(f.input.data()))
        combo->setCurrentIndex(f.spec.choices.indexOf(value)); // a text that is no choice shows nothing
    else if (auto* check = qobject_cast<QCheckBox*>(f.input.data()))
        check->setChecked(value == QLatin1String("true"));
    // Cleared before the signal, so widget changes made by a connected slot are reported again.
    m_settingValue = false;
    emit valueChanged(key);
}

void FormBuilder::setChoices(const QString& key, const QStringList& choices)
{
    Field& f = field(key);
    if (f.spec.choices == choices)
        return;
    f.spec.choices = choices;
    // The choices are stored twice, in the field and in the spec list; both copies must change
    // together.
    for (FieldSpec& spec : m_specs)
        if (spec.key == key)
            spec.choices = choices;
    // A field that is not built yet stops here without a signal; create will use the new list.
    auto* combo = qobject_cast<QComboBox*>(f.input.data());
    if (!combo)
        return;
    const QString before = text(key);
    m_settingValue = true;
    combo->clear();
    combo->addItems(choices);
    // Filling an empty combo box selects its first item, so the earlier choice is put back
    // explicitly. With B selected, a new list B, C keeps B and emits nothing; a new list A, C
    // selects nothing and emits valueChanged.
    combo->setCurrentIndex(choices.indexOf(before));
    m_settingValue = false;
    if (text(key) != before)
        emit valueChanged(key);
}

QStringList FormBuilder::choices(const QString& key) const
{
    const Field* f = find(key);
    return f ? f->spec.choices : QStringList();
}

// Returns pairs in spec order. Visibility plays no part: a hidden field contributes its value too.
QList<std::pair<QString, QString>> FormBuilder::values(const QStringList& keys) const
{
    QList<std::pair<QString, QString>> out;
    for (const FieldSpec& spec : m_specs) {
        if (keys.isEmpty() || keys.contains(spec.key))
            out.append({spec.key, text(spec.key)});
    }
    return out;
}

bool FormBuilder::isShown(const Field& f) const
{
    if (!f.box)
        return false;
    // Asks whether the box would show if its window did, so validation also works before the
    // window opens. A box that is its own window has not been placed in a form and does not count.
    return f.box->isVisibleTo(f.box->window()) && f.box->window() != f.box.data();
}

void FormBuilder::showError(Field& f, const QString& message)
{
    if (!f.error)
        return;
    f.error->setText(message);
    // The theme's error text colour, legible on both themes' pages and cards.
    ui::setTone(f.error, QStringLiteral("error"));
    f.error->setVisible(!message.isEmpty());
}

// Checks every shown field instead of stopping at the first failure, so all messages appear
// together, and focuses the first failing input in spec order. Fields that are not shown cannot
// fail, and their old messages are removed.
bool FormBuilder::validate()
{
    QWidget* firstFailing = nullptr;
    for (const FieldSpec& spec : std::as_const(m_specs)) {
        Field& f = field(spec.key);
        if (!isShown(f)) {
            showError(f, {});
            continue;
        }
        // A rule replaces the spec's flag altogether: when it returns false, the field is optional
        // even if the spec says required.
        const bool required = f.requiredWhen ? f.requiredWhen() : f.spec.required;
        const QString value = text(spec.key);
        QString message;
        // The text is not trimmed: a value of blanks is a value.
        if (required && value.isEmpty())
            message = m_requiredMessage;
        else if (f.validator)
            message = f.validator(value);
        // The message alone decides failure, so validators return an empty string to accept. They
        // also run on empty optional values and must accept those themselves.
        showError(f, message);
        if (!message.isEmpty() && !firstFailing)
            firstFailing = f.input;
    }
    if (firstFailing)
        firstFailing->setFocus(Qt::OtherFocusReason);
    return !firstFailing;
}

QString FormBuilder::errorText(const QString& key) const
{
    const Field* f = find(key);
    // isHidden looks at the label's own state, so a message can be read even while the window is
    // not on screen.
    if (!f || !f->error || f->error->isHidden())
        return {};
    return f->error->text();
}

void FormBuilder::clearErrors()
{
    for (Field& f : m_fields)
        showError(f, {});
}

void FormBuilder::reset()
{
    for (const FieldSpec& spec : std::as_const(m_specs)) {
        // Fields not built yet already answer with their initial text, so they are left unbuilt.
        if (field(spec.key).input)
            setText(spec.key, spec.initial);
    }
    // Comes last, so messages set by slots that react to the value changes are cleared too.
    clearErrors();
}

// Renews the captions of built fields only; the others get theirs from the lookup when they are
// created. Error messages on show keep their text until the next validation.
void FormBuilder::retranslate()
{
    for (Field& f : m_fields) {
        if (f.caption)
            f.caption->setText(caption(f));
        else if (auto* check = qobject_cast<QCheckBox*>(f.input.data()))
            check->setText(caption(f));
    }
}

} // namespace ui
