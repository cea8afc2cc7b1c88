#pragma once
// The options dialog's "Export chart options" group: a slider for the size of exported chart
// images, 0 to 200 per cent of 1024 x 768 in steps of 5, and the resolution it gives in pixels.
// Whatever moves the slider, it rests on a step, and SizeChanged says where.
//
// Main thread only.

#include <QGroupBox>
#include <QString>

class QLabel;
class QSlider;

namespace ergolux {

class TExportSizeBox : public QGroupBox {
    Q_OBJECT
public:
    explicit TExportSizeBox(QWidget* parent = nullptr);

    // "1024x768" for 100 per cent.
    static QString ResolutionText(int quality);

    int Quality() const;
    // Puts the slider at quality without saying so (SizeChanged is not sent).
    void ShowQuality(int quality);

    QSlider* sldExportSize = nullptr;
    QLabel* lblResolution = nullptr;

Q_SIGNALS:
    // The user moved the slider to a new step.
    void SizeChanged(int quality);
};

}  // namespace ergolux
