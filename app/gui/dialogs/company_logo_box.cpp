/*
 * Builds the logo group and keeps the model's logo as BMP bytes in its settings. Load opens a file
 * dialog through the user interface, decodes the chosen picture, re-encodes it as BMP and stores
 * it. Delete stores an empty byte vector. Both emit LogoChanged, and ShowLogo then draws from the
 * stored bytes. Every path that touches the model first requires SetModel.
 */
#include "gui/dialogs/company_logo_box.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>
#include <vector>

#include "model/ergolux_model.h"
#include "port/user_interface.h"
#include "settings/settings_store.h"

namespace ergolux {

TCompanyLogoBox::TCompanyLogoBox(IUserInterface& ui, QWidget* parent)
    : QGroupBox(QStringLiteral("Company logo"), parent), ui_(ui) {
    setObjectName(QStringLiteral("grpCompanyLogo"));
    auto* b = new QVBoxLayout(this);
    imgCompanyLogo = new QLabel(this);
    imgCompanyLogo->setObjectName(QStringLiteral("imgCompanyLogo"));
    imgCompanyLogo->setFixedSize(240, 120);
    imgCompanyLogo->setAlignment(Qt::AlignCenter);
    imgCompanyLogo->setFrameShape(QFrame::StyledPanel);
    b->addWidget(imgCompanyLogo, 0, Qt::AlignHCenter);
    auto* row = new QHBoxLayout;
    btnLogoLoad = new QPushButton(QStringLiteral("Load logo"), this);
    btnLogoLoad->setObjectName(QStringLiteral("btnLogoLoad"));
    btnLogoDelete = new QPushButton(QStringLiteral("Delete logo"), this);
    btnLogoDelete->setObjectName(QStringLiteral("btnLogoDelete"));
    row->addWidget(btnLogoLoad);
    row->addWidget(btnLogoDelete);
    row->addStretch(1);
    b->addLayout(row);

    connect(btnLogoLoad, &QPushButton::clicked, this, &TCompanyLogoBox::chooseLogo);
    // An empty byte vector is how a missing logo is stored; ShowLogo then shows "(no logo)" and
    // disables this button.
    connect(btnLogoDelete, &QPushButton::clicked, this, [this] {
        if (!model_) return;
        model_->Settings().SetCompanyLogo({});
        Q_EMIT LogoChanged();
    });
}

void TCompanyLogoBox::chooseLogo() {
    if (!model_) return;
    FileDialogRequest request;
    request.name = "LogoDialog";
    request.filter = "All pictures (*.jpg *.jpeg *.bmp *.png)|*.jpg;*.jpeg;*.bmp;*.png|JPGs (*.jpg *.jpeg)|*.jpg;*.jpeg|"
                     "Bitmaps (*.bmp)|*.bmp";
    const FileDialogAnswer answer = ui_.ChooseOpenFile(request);
    // A cancelled dialog returns without a signal.
    if (!answer.accepted || answer.path.empty()) return;
    QString error;
    if (!LoadLogo(QString::fromStdString(answer.path), error))
        ui_.ShowMessage("Load logo", error.toStdString(), DialogIcon::Error);
    // The signal is sent after a failed load as well, while the stored logo stays as it was.
    Q_EMIT LogoChanged();
}

void TCompanyLogoBox::ShowLogo() {
    QPixmap logo;
    if (model_) {
        const auto& bytes = model_->Settings().CompanyLogo();
        if (!bytes.empty())
            logo.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<uint>(bytes.size()));
    }
    if (logo.isNull())
        imgCompanyLogo->setText(QStringLiteral("(no logo)"));
    else
        imgCompanyLogo->setPixmap(logo.scaled(imgCompanyLogo->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    btnLogoDelete->setEnabled(!logo.isNull());
}

// This needs a model to have been set: unlike chooseLogo and ShowLogo, it does not check model_
// for null.
bool TCompanyLogoBox::LoadLogo(const QString& fileName, QString& errorText) {
    QImageReader reader(fileName);
    // Applies the file's orientation metadata, so that a rotated photo is stored upright.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        errorText = fileName + QStringLiteral(": ") + reader.errorString();
        return false;
    }
    // Kept as a bitmap file, as the report and older versions read it.
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    // The image is converted to 32-bit RGB and written as BMP into the in-memory buffer; any alpha
    // channel is dropped.
    if (!image.convertToFormat(QImage::Format_RGB32).save(&buffer, "BMP")) {
        errorText = fileName + QStringLiteral(": the picture could not be converted to a bitmap");
        return false;
    }
    // The QByteArray is copied into the byte vector that the settings store.
    std::vector<std::byte> bytes(static_cast<std::size_t>(bmp.size()));
    std::memcpy(bytes.data(), bmp.constData(), bytes.size());
    model_->Settings().SetCompanyLogo(std::move(bytes));
    return true;
}

}  // namespace ergolux
