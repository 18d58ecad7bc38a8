/*
 * Builds one register's screen from its description: a form card above a list card, both inside a
 * scroll area. The register's fields become form specs, its columns and actions go to the table,
 * and a search box appears when it names search keys. A submit from the form and a click on the
 * add button both lead to addRequested, and a row action in the table leads to actionRequested.
 * Nothing here checks or stores a record; text(), clearAfterAdd() and focusField() let other code
 * read the form, reset it and point at one input.
 */
#include "hr_register_view.h"

#include "hr_values.h"
#include "ui/app_icons.h"
#include "ui/busy_button.h"
#include "ui/form_builder.h"
#include "ui/labels.h"
#include "ui/style.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using hr::Input;

namespace {

QList<ui::FieldSpec> formSpecs(const hr::HrRegister& reg)
{
    QList<ui::FieldSpec> specs;
    for (const hr::HrField& f : reg.fields) {
        // A field without a label gets no input, so clearAfterAdd() has to skip the same fields.
        if (f.label.isEmpty())
            continue;
        ui::FieldSpec spec;
        spec.key = f.key;
        spec.label = f.label;
        spec.row = f.row;
        spec.initial = f.startText;
        switch (f.input) {
        // Both number inputs become the same kind, so the spec does not carry whether a fraction
        // is allowed.
        case Input::Whole:
        case Input::Decimal:
            spec.kind = ui::FieldKind::Number;
            break;
        case Input::Status:
            spec.kind = ui::FieldKind::Choice;
            spec.choices = reg.statuses;
            // Replaces the start text set above: a status starts at the register's default,
            // whatever the field's own startText says.
            spec.initial = reg.defaultStatus();
            break;
        case Input::Text:
            // A text field with lines = 1 becomes a single-line input, one with lines = 4 a
            // multiline input with maxLines 4.
            spec.kind = f.lines > 1 ? ui::FieldKind::Multiline : ui::FieldKind::Text;
            spec.maxLines = f.lines;
            break;
        }
        specs << spec;
    }
    return specs;
}

} // namespace

HrRegisterView::HrRegisterView(const hr::HrRegister& reg, QWidget* parent) : QScrollArea(parent), m_reg(reg)
{
    setObjectName(QStringLiteral("hrView_") + reg.viewKey);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("hrViewContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(16);

    // The form card.
    auto* formCard = new HrCard(content, reg.danger ? HrCard::Accent::Red : HrCard::Accent::None);
    formCard->setObjectName(QStringLiteral("hrFormCard"));
    auto* formLayout = new QVBoxLayout(formCard);
    formLayout->setContentsMargins(18, 16, 18, 16);
    formLayout->setSpacing(10);
    m_form = new ui::FormBuilder(formSpecs(reg), this);
    m_form->addTo(formLayout);
    connect(m_form, &ui::FormBuilder::submitRequested, this, &HrRegisterView::addRequested);
    auto* buttonRow = new QHBoxLayout();
    buttonRow->addStretch(1);
    m_addButton = new ui::BusyButton(reg.addButton, formCard);
    m_addButton->setObjectName(QStringLiteral("hrAddButton"));
    ui::setVariant(m_addButton, reg.danger ? QStringLiteral("danger") : QStringLiteral("primary"));
    m_addButton->setAutoDefault(false);
    connect(m_addButton, &QPushButton::clicked, this, &HrRegisterView::addRequested);
    buttonRow->addWidget(m_addButton);
    formLayout->addLayout(buttonRow);
    column->addWidget(formCard);

    // The list card.
    auto* listCard = new HrCard(content);
    listCard->setObjectName(QStringLiteral("hrListCard"));
    auto* listLayout = new QVBoxLayout(listCard);
    listLayout->setContentsMargins(18, 16, 18, 16);
    listLayout->setSpacing(10);
    if (!reg.tableTitle.isEmpty()) {
        listLayout->addWidget(ui::boldLabel(reg.tableTitle, listCard, QStringLiteral("hrTableTitle"), 1.1));
    }
    if (!reg.searchKeys.isEmpty()) {
        m_search = new QLineEdit(listCard);
        m_search->setObjectName(QStringLiteral("employeeSearchField"));
        m_search->setPlaceholderText(reg.searchHint);
        m_search->setClearButtonEnabled(true);
        m_search->setMinimumHeight(34);
        m_search->addAction(ui::icon(ui::Icon::Search, style::colours().mutedText), QLineEdit::LeadingPosition);
        listLayout->addWidget(m_search);
    }
    m_table = new HrRecordsView(listCard);
    m_table->setColumns(reg.columns, reg.actionsHeader, reg.actions);
    // The table keeps this height in a short window, where the outer scroll area scrolls instead
    // of squeezing the list.
    m_table->setMinimumHeight(380);
    connect(m_table, &HrRecordsView::actionPressed, this, &HrRegisterView::actionRequested);
    listLayout->addWidget(m_table, 1);
    column->addWidget(listCard, 1);
    setWidget(content);

    // Tab order: the form top to bottom, the add button, then the list.
    QWidget* previous = nullptr;
    // Each call links one pair, and `previous` carries the end of the chain. With inputs A and B
    // and a search box the order is A, B, add button, search box, table.
    for (const QString& key : reg.formKeys()) {
        QWidget* input = m_form->input(key);
        if (previous)
            setTabOrder(previous, input);
        previous = input;
    }
    if (previous) {
        setTabOrder(previous, m_addButton);
        previous = m_addButton;
    }
    if (m_search) {
        setTabOrder(previous, m_search);
        previous = m_search;
    }
    if (previous)
        setTabOrder(previous, m_table);
}

// A key without an input gives the empty text, just as a blank input or one holding only spaces
// does, so callers cannot tell these apart.
QString HrRegisterView::text(const QString& key) const
{
    return m_form->has(key) ? m_form->text(key).trimmed() : QString();
}

// Puts inputs back to the values formSpecs() gave them, except those marked keptAfterAdd, which
// hold their text for the next record.
void HrRegisterView::clearAfterAdd()
{
    for (const hr::HrField& f : m_reg.fields) {
        if (f.label.isEmpty() || f.keptAfterAdd)
            continue;
        m_form->setText(f.key, f.input == Input::Status ? m_reg.defaultStatus() : f.startText);
    }
}

void HrRegisterView::focusField(const QString& key)
{
    if (!m_form->has(key))
        return;
    QWidget* input = m_form->input(key);
    // Scrolls first, since the input may lie outside the visible part of the form.
    ensureWidgetVisible(input);
    input->setFocus(Qt::OtherFocusReason);
}
