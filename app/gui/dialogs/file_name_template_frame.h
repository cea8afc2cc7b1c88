#pragma once
// The options dialog's "Save" page: the template from which a saved measurement's file name is
// built, with an example of the name it gives for the main measurement and the variables it
// takes. Typing changes only the example; ApplyTemplate hands the template to the model's
// file-name constructor.
//
// Main thread only.

#include <QWidget>

class QLabel;
class QLineEdit;

namespace ergolux {

class TErgoluxModel;

class TFileNameTemplateFrame : public QWidget {
    Q_OBJECT
public:
    explicit TFileNameTemplateFrame(QWidget* parent = nullptr);

    void SetModel(TErgoluxModel* model) { model_ = model; }
    // The model's template, its example and the list of variables.
    void LoadTemplate();
    void ApplyTemplate();

    QLineEdit* edtFilenameTemplate = nullptr;
    QLabel* lblFilenamePreview = nullptr;
    QLabel* lblVariables = nullptr;

Q_SIGNALS:
    // The template's text changed (typed or loaded).
    void TemplateEdited();

private:
    void refreshPreview();

    TErgoluxModel* model_ = nullptr;
};

}  // namespace ergolux
