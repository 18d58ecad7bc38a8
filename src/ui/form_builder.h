#pragma once
// Forms written as data. A screen describes its form as a constant list of field specs (key,
// label key and built-in label, input kind, required rule, choices) and lets one FormBuilder
// create, lay out, validate, read and reset the fields. The screen keeps its own rules (which
// block is shown, what a value means) and composes the field boxes with its own widgets.
//
// Widget names: the input of field `k` is named "<k>Field", its caption "<k>Label", its error
// line "<k>Error" and the box that holds all three "<k>Box", so tests and screenshots find
// every field by its wire key.
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

class QBoxLayout;
class QLabel;
class QWidget;

namespace ui {

enum class FieldKind {
    Text,      // one line of free text
    ReadOnly,  // one line the user cannot edit (filled by the screen); a Tab stop is skipped
    Password,  // one line whose characters are hidden
    Multiline, // several lines of free text (maxLines)
    Number,    // one line meant for a number (any text is accepted; the screen reads it)
    Choice,    // a drop-down of fixed choices, showing nothing until one is picked
    Check,     // a check box; its text is "true" or "false"
};

struct FieldSpec {
    QString key;      // the wire key of the value, unique within one form
    QString labelKey; // localisation key of the caption; empty: the built-in label always
    QString label;    // the built-in caption
    FieldKind kind = FieldKind::Text;
    bool required = false;   // an empty text fails with the form's required message
    QStringList choices;     // Choice: the options in order
    QString initial;         // the value at creation and after reset()
    int maxLines = 1;        // Multiline: the number of lines shown
    QString row;             // fields with the same non-empty row name, one after the other, sit side by side
};

class FormBuilder : public QObject {
    Q_OBJECT
public:
    // Looks a caption up: (label key, built-in text) -> the text to show.
    using LabelLookup = std::function<QString(const QString& key, const QString& builtIn)>;
    // A rule of the screen's own for one field: the error text for the value, or "" when it passes.
    using Validator = std::function<QString(const QString& value)>;
    // Whether a field counts as required now (overrides the spec's flag; e.g. "only in one mode").
    using RequiredWhen = std::function<bool()>;

    FormBuilder(QList<FieldSpec> specs, QObject* parent = nullptr);
    ~FormBuilder() override;

    const QList<FieldSpec>& specs() const { return m_specs; }
    bool has(const QString& key) const { return m_fields.contains(key); }
    QStringList keys() const;

    // The error text of an empty required field ("Hii sehemu inahitajika", "Lazima" ...).
    void setRequiredMessage(const QString& message) { m_requiredMessage = message; }
    void setLabelLookup(LabelLookup lookup);
    void setRequiredWhen(const QString& key, RequiredWhen rule);
    void setValidator(const QString& key, Validator validator);

    // The box (caption, input, error line) of one field, created on first use, owned by
    // whatever layout or widget the screen puts it in.
    QWidget* box(const QString& key);
    // The input widget itself (QLineEdit, QPlainTextEdit, QComboBox or QCheckBox).
    QWidget* input(const QString& key);
    template <typename W>
    W* inputAs(const QString& key) { return qobject_cast<W*>(input(key)); }

    // Adds the boxes of `keys` (all fields when empty) to the layout in spec order, putting
    // the fields of one row side by side.
    void addTo(QBoxLayout* layout, const QStringList& keys = {});
    // A new widget holding the boxes of `keys`, as addTo lays them out.
    QWidget* build(const QStringList& keys = {}, QWidget* parent = nullptr);

    // The options of a Choice field as they are now.
    QStringList choices(const QString& key) const;

    QString text(const QString& key) const;
    void setText(const QString& key, const QString& value);
    // Replaces the options of a Choice field (options that arrive from a server). The value
    // shown stays when it is still an option, else the field shows nothing.
    void setChoices(const QString& key, const QStringList& choices);
    bool checked(const QString& key) const { return text(key) == QLatin1String("true"); }
    // The values of `keys` (all when empty) in spec order.
    QList<std::pair<QString, QString>> values(const QStringList& keys = {}) const;

    // Checks every field whose box is shown (or would be when its window is shown): the
    // required rule, then the field's own validator. Errors show under their fields; the first
    // failing field takes the focus. True when all pass.
    bool validate();
    // The error shown under a field ("" when none).
    QString errorText(const QString& key) const;
    void clearErrors();
    // Every field back to its initial value, errors cleared.
    void reset();
    // Captions again from the lookup (after a change of language).
    void retranslate();

signals:
    void valueChanged(const QString& key);
    // Enter in a one-line field.
    void submitRequested(const QString& key);

private:
    struct Field {
        FieldSpec spec;
        QPointer<QWidget> box;
        QPointer<QWidget> input;
        QPointer<QLabel> caption;
        QPointer<QLabel> error;
        RequiredWhen requiredWhen;
        Validator validator;
    };
    Field& field(const QString& key);
    const Field* find(const QString& key) const;
    void create(Field& f);
    QString caption(const Field& f) const;
    void showError(Field& f, const QString& message);
    bool isShown(const Field& f) const;

    QList<FieldSpec> m_specs;
    QHash<QString, Field> m_fields;
    QString m_requiredMessage = QStringLiteral("Hii sehemu inahitajika");
    LabelLookup m_lookup;
    bool m_settingValue = false;
};

} // namespace ui
