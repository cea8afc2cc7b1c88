/*
 * Lets the user edit the file-name template and see an example name built from it for the main
 * measurement. The constructor lays out an intro, the template field, the example label and the
 * variables label. LoadTemplate fills these from the model's file-name constructor, and
 * ApplyTemplate writes the field back to it. Every method but the constructor does nothing until
 * SetModel has given a model.
 */
#include "gui/dialogs/file_name_template_frame.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <string>

#include "model/ergolux_file_name_constructor.h"
#include "model/ergolux_model.h"

namespace ergolux {

TFileNameTemplateFrame::TFileNameTemplateFrame(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmFilenameConstructor"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);  // it sits in the page's margins
    auto* intro = new QLabel(
        QStringLiteral("Define a template that will be used to generate a filename when a measurement is saved."), this);
    intro->setWordWrap(true);
    l->addWidget(intro);
    edtFilenameTemplate = new QLineEdit(this);
    edtFilenameTemplate->setObjectName(QStringLiteral("edtFilenameTemplate"));
    l->addWidget(edtFilenameTemplate);
    lblFilenamePreview = new QLabel(this);
    lblFilenamePreview->setObjectName(QStringLiteral("lblFilenamePreview"));
    l->addWidget(lblFilenamePreview);
    lblVariables = new QLabel(this);
    lblVariables->setObjectName(QStringLiteral("lblVariables"));
    lblVariables->setWordWrap(true);
    l->addWidget(lblVariables);
    // Every change of the field, whether typed or set by LoadTemplate, redraws the example and
    // emits the signal. Only ApplyTemplate writes the text into the model.
    connect(edtFilenameTemplate, &QLineEdit::textChanged, this, [this] {
        refreshPreview();
        Q_EMIT TemplateEdited();
    });
}

void TFileNameTemplateFrame::LoadTemplate() {
    if (!model_) return;
    TErgoluxFileNameConstructor& c = model_->FileNameConstructor();
    // The help text's carriage returns become line feeds, so the word-wrapped label breaks its
    // lines where the text does.
    lblVariables->setText(QString::fromStdString(c.VariablesHelpText()).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    edtFilenameTemplate->setText(QString::fromStdString(c.Template));
    refreshPreview();
}

void TFileNameTemplateFrame::ApplyTemplate() {
    if (model_) model_->FileNameConstructor().Template = edtFilenameTemplate->text().toStdString();
}

void TFileNameTemplateFrame::refreshPreview() {
    if (!model_) return;
    TErgoluxFileNameConstructor& c = model_->FileNameConstructor();
    // BuildFileName works from the constructor's own Template, so the field's text is swapped in
    // for a single call and the kept template is put back; the model keeps its template until
    // ApplyTemplate.
    const std::string kept = c.Template;
    c.Template = edtFilenameTemplate->text().toStdString();
    const std::string example = c.BuildFileName(model_->MainMeasurement());
    c.Template = kept;
    lblFilenamePreview->setText(QStringLiteral("Example: ") + QString::fromStdString(example));
}

}  // namespace ergolux
