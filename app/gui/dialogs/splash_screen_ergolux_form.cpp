/*
 * The "Info" dialog. A fixed-width cream left panel holds the logo, the notice, a hidden address
 * memo and two credit lines. The right grid holds the title, version, build date and three
 * fixed-pitch read-only memos: the meter, the shot counter and the resources. SetModel hooks the
 * device's pulse-counter callback so counter updates land in the shot-counter memo, and it fills
 * the texts that need the model. showEvent fills the meter memo, pulls the last counters and
 * starts a one-second timer that refreshes the resources memo; hideEvent stops the timer. All memo
 * writes go through SetMemoText, which keeps the user's scroll position. The context menu copies
 * every label and memo line to the clipboard.
 */
#include "gui/dialogs/splash_screen_ergolux_form.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDate>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "binding/sorvik_device.h"
#include "data/ergolux_value_converter.h"
#include "data/format_settings.h"
#include "gui/mainwindow/main_actions.h"
#include "model/ergolux_model.h"
#include "model/time_utils.h"
#include "platform/system_info.h"

namespace ergolux {

namespace {

const QColor kBackground(236, 233, 216);
const QColor kCream(255, 251, 240);
constexpr int kLeftPanelWidth = 225;

// The label is left-justified to 20 characters plus a blank, so the values line up in the
// fixed-pitch memos, for example "Device" followed by 15 spaces and the value.
QString Pad20(const QString& label, const QString& value) { return label.leftJustified(20) + QLatin1Char(' ') + value; }

template <std::size_t N>
QString FieldText(const char (&field)[N]) {
    std::size_t n = 0;
    while (n < N && field[n] != '\0') ++n;
    return QString::fromUtf8(field, static_cast<int>(n));
}

void Colour(QWidget* w, QPalette::ColorRole role, const QColor& colour) {
    QPalette p = w->palette();
    p.setColor(role, colour);
    w->setPalette(p);
}

// A read-only memo in the fixed-pitch font, so that padded columns line up. It takes no focus
// (the user only reads and copies it) but stays black on white, readable.
QPlainTextEdit* Memo(QWidget* parent, const char* name, int lines, bool fixed) {
    auto* m = new QPlainTextEdit(parent);
    m->setObjectName(QString::fromLatin1(name));
    m->setReadOnly(true);
    m->setFocusPolicy(Qt::NoFocus);
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    m->setContextMenuPolicy(Qt::NoContextMenu);  // the window's own menu copies everything
    if (fixed) {
        // The desktop's fixed font; where the platform names none (offscreen, bare X servers) Qt
        // answers with a proportional one, so ask fontconfig for a monospace face as well.
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        if (!QFontInfo(mono).fixedPitch()) {
            mono = QFont(QStringLiteral("monospace"));
            mono.setStyleHint(QFont::Monospace);
            mono.setFixedPitch(true);
        }
        m->setFont(mono);
    }
    // Scroll bars when the content is longer or wider than the memo.
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Room for every line whole: the lines, the document's margin above and below, the frame,
    // and the leading the last line takes below its descent.
    const QFontMetrics fm(m->font());
    const int margin = static_cast<int>(std::ceil(m->document()->documentMargin()));
    // Half a line more: the editor counts a line as shown only with room below it to spare.
    m->setFixedHeight(fm.lineSpacing() * lines + fm.lineSpacing() / 2 + 2 * m->frameWidth() + 2 * margin);
    return m;
}

QStringList MemoLines(const QPlainTextEdit* memo) {
    const QString text = memo->toPlainText();
    // An empty memo gives no lines, not one empty line, so the clipboard text gets no stray blank
    // line.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

}  // namespace

TSplashScreenErgoluxForm::TSplashScreenErgoluxForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("TSplashScreenErgoluxForm"));
    setWindowTitle(QStringLiteral("Info about Ergolux software"));
    setAutoFillBackground(true);
    Colour(this, QPalette::Window, kBackground);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Left: the logo, the notice, the contact lines and the acknowledgements.
    auto* left = new QWidget(this);
    left->setObjectName(QStringLiteral("pnlLeft"));
    left->setFixedWidth(kLeftPanelWidth);
    left->setAutoFillBackground(true);
    Colour(left, QPalette::Window, kCream);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(12, 12, 12, 8);
    auto* imgImage1 = new QLabel(left);
    imgImage1->setObjectName(QStringLiteral("imgImage1"));
    // The logo is drawn at 64 by 64 px whatever the icon's native sizes.
    const QIcon logo = TMainActions::Icon("", "ergolux");
    imgImage1->setPixmap(logo.pixmap(64, 64));
    leftLayout->addWidget(imgImage1, 0, Qt::AlignHCenter);
    lblNotice = new QLabel(left);
    lblNotice->setObjectName(QStringLiteral("lblNotice"));
    lblNotice->setWordWrap(true);
    QFont bold = lblNotice->font();
    bold.setBold(true);
    lblNotice->setFont(bold);
    leftLayout->addWidget(lblNotice);
    mmoAddress = new QPlainTextEdit(left);
    mmoAddress->setObjectName(QStringLiteral("mmoAddress"));
    mmoAddress->setReadOnly(true);
    mmoAddress->setFocusPolicy(Qt::NoFocus);
    mmoAddress->setContextMenuPolicy(Qt::NoContextMenu);
    mmoAddress->setFrameShape(QFrame::NoFrame);
    mmoAddress->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Colour(mmoAddress, QPalette::Base, kCream);
    // The address depends on the model, so it stays out of the layout until SetModel fills it.
    mmoAddress->setHidden(true);  // shown once the model is set
    leftLayout->addWidget(mmoAddress, 1);
    QFont small = font();
    // pixelSize() is -1 for a font sized in points; such a font gets 10 px. Otherwise the size is
    // three pixels smaller, but never below 8: 12 px gives 9, and 10 px gives 8.
    small.setPixelSize(std::max(8, small.pixelSize() > 0 ? small.pixelSize() - 3 : 10));
    for (const char* text : {"Command icons: drawn for Ergolux in the colours of the Tango palette (public domain).",
                             "The desktop's icon theme (freedesktop names) is used where it has a fitting icon."}) {
        auto* l = new QLabel(QString::fromLatin1(text), left);
        // The object name is chosen from the first letter of the text, so each of the two labels
        // gets its own name.
        l->setObjectName(text[0] == 'C' ? QStringLiteral("lblTango") : QStringLiteral("lblCrystal"));
        l->setWordWrap(true);
        l->setFont(small);
        leftLayout->addWidget(l);
    }
    layout->addWidget(left);

    // Right: title, version, build date and the three memos.
    auto* right = new QWidget(this);
    auto* grid = new QGridLayout(right);
    grid->setContentsMargins(14, 12, 14, 12);
    grid->setVerticalSpacing(4);
    lblTitle = new QLabel(QStringLiteral("Ergolux software"), right);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont title = lblTitle->font();
    title.setBold(true);
    title.setPixelSize(16);
    lblTitle->setFont(title);
    grid->addWidget(lblTitle, 0, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Version: "), right), 1, 0);
    lblVersion = new QLabel(right);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(lblVersion, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Build date: "), right), 2, 0);
    lblBuildDate = new QLabel(right);
    lblBuildDate->setObjectName(QStringLiteral("lblBuildDate"));
    grid->addWidget(lblBuildDate, 2, 1);
    int row = 3;
    const auto memo = [&](const char* caption, QPlainTextEdit*& m, const char* name, int lines) {
        grid->addWidget(new QLabel(QString::fromUtf8(caption), right), row++, 0, 1, 2);
        m = Memo(right, name, lines, true);
        grid->addWidget(m, row++, 0, 1, 2);
    };
    memo("Connected KIV:", mmoKIV, "mmoKIV", 5);
    memo("Shot counter:", mmoShotCounter, "mmoShotCounter", 5);
    memo("System resources:", mmoResources, "mmoResources", 5);
    grid->setColumnStretch(1, 1);
    // The row below the last memo takes the spare height, so the memos keep their fixed heights at
    // the top.
    grid->setRowStretch(row, 1);
    layout->addWidget(right, 1);

    // Wide enough for a memo line of 20 + 1 + 40 characters.
    const QFontMetrics fixed(mmoResources->font());
    // The width is measured with 'M', among the widest glyphs, and 40 px covers the grid's 14 px
    // side margins and some slack.
    right->setMinimumWidth(fixed.horizontalAdvance(QString(62, QLatin1Char('M'))) + 40);
    resize(std::max(648, kLeftPanelWidth + right->minimumWidth()), std::max(398, sizeHint().height()));

    pmSplash = new QMenu(this);
    pmSplash->setObjectName(QStringLiteral("pmSplash"));
    // The menu is opened by contextMenuEvent; the memos refuse their own menus so right clicks
    // there reach the window.
    pmSplash->addAction(QStringLiteral("Copy to clipboard"), this, [this] { mnuCopyToClipboardClick(); });

    // Resource lines refresh once a second, only while the window is shown (showEvent starts the
    // timer, hideEvent stops it).
    tmrResource.setInterval(1000);
    connect(&tmrResource, &QTimer::timeout, this, [this] { tmrResourceHandler(); });
}

// Detaching the callback ensures the device no longer calls UpdateShotCounter on a destroyed
// window.
TSplashScreenErgoluxForm::~TSplashScreenErgoluxForm() { SetModel(nullptr); }

void TSplashScreenErgoluxForm::SetModel(TErgoluxModel* model) {
    // Only one window is hooked to a device: the old model's callback is cleared before the new
    // one is set. A null model only detaches.
    if (model_) model_->Device().OnPulseCounterChanged = nullptr;
    model_ = model;
    if (!model_) return;
    // The callback can fire while the window is hidden; SetMemoText makes an unchanged text cost
    // nothing.
    model_->Device().OnPulseCounterChanged = [this](TSorvikDevice& device) { UpdateShotCounter(device); };
    lblNotice->setText(QStringLiteral("Ergolux, measuring software for Kiv pulse-energy meters. Copyright 2009-") +
                       QDate::currentDate().toString(QStringLiteral("yyyy")) + QStringLiteral(" Qor Taviron."));
    lblVersion->setText(QString::fromStdString(SystemInfo().GetVersionText()));
    // The build time is shown in the system locale's short date-time form.
    lblBuildDate->setText(
        QLocale::system().toString(DateTimeToQDateTime(SystemInfo().GetBuildDateTime()), QLocale::ShortFormat));
    mmoAddress->setPlainText(QStringLiteral("Qor Taviron\nErgolux\n\nSettings, log and automatic saves:\n") +
                             QString::fromStdString(SystemInfo().GetLocalAppDataFolder()));
    mmoAddress->setHidden(false);
}

void TSplashScreenErgoluxForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TSplashScreenErgoluxForm::hideEvent(QHideEvent* event) {
    tmrResource.stop();  // FormClose
    QDialog::hideEvent(event);
}

void TSplashScreenErgoluxForm::FormShow() {
    // SetMemoText leaves the memo untouched when the meter text is the same as before.
    SetMemoText(mmoKIV, MeterLines().join(QLatin1Char('\n')));
    // The counters the meter reported last, also when they came before the window was made.
    if (model_ && model_->IsConnected()) UpdateShotCounter(model_->Device());
    // One refresh now, so the memo is filled before the first tick a second later.
    tmrResourceHandler();
    tmrResource.start();
}

QString TSplashScreenErgoluxForm::FormatZeroPadded(unsigned value, int width) {
    // The width is held to 1..16 so that rightJustified gets a sane count. For example, 5 with
    // width 2 gives "05", and 123 with width 2 stays "123", since rightJustified does not truncate
    // by default.
    width = std::clamp(width, 1, 16);
    return QString::number(value).rightJustified(width, QLatin1Char('0'));
}

QString TSplashScreenErgoluxForm::GroupedCount(std::uint64_t value) {
    // Digits are grouped by GroupThousands, which receives the application's decimal separator.
    return QString::fromStdString(GroupThousands(std::to_string(value), FormatSettings::DecimalSeparator()));
}

QStringList TSplashScreenErgoluxForm::MeterLines() const {
    // A single line instead of the five device lines, in the same padded layout.
    if (!model_ || !model_->IsConnected()) return {Pad20(QStringLiteral("Device"), QStringLiteral("not connected"))};
    TSorvikDevice& device = model_->Device();
    const tDeviceListElement& d = device.ConnectedDevice();
    return {
        Pad20(QStringLiteral("Device"), d.ucHWVersion == 1 ? QStringLiteral("Sorvik") : QStringLiteral("Telvan")),
        Pad20(QStringLiteral("Tag"), FieldText(d.aucTag)),
        Pad20(QStringLiteral("Serial Number"), FieldText(d.aucSerialNumber)),
        Pad20(QStringLiteral("Hardware Version"), QStringLiteral("%1.%2.%3")
                                                      .arg(d.ucHWVersion)
                                                      .arg(d.ucMainVersion)
                                                      .arg(FormatZeroPadded(d.ucSubVersion, 2))),
        Pad20(QStringLiteral("DLL Version"),
              QString::fromStdString(SystemInfo().GetFileVersionText(device.LibraryPath()))),
    };
}

QStringList TSplashScreenErgoluxForm::ShotCounterLines(const std::uint32_t (&counts)[4], std::uint8_t typeByte) {
    static const char* const kLarger[4] = {" <10 \u00b5J", "  10 \u00b5J .. 100 \u00b5J", " 100 \u00b5J .. 500 \u00b5J",
                                           ">500 \u00b5J"};
    static const char* const kSmaller[4] = {"  <5 \u00b5J", "   5 \u00b5J ..  50 \u00b5J",
                                            "  50 \u00b5J .. 250 \u00b5J", ">250 \u00b5J"};
    // A type byte of 2 selects the first set of energy ranges; any other value selects the second.
    const char* const* labels = typeByte == 2 ? kLarger : kSmaller;
    // Summed in 64 bits: four counters near their 32-bit limit must not wrap around.
    std::uint64_t total = 0;
    QStringList lines;
    for (int i = 0; i < 4; ++i) {
        total += counts[i];
        // Each line has the range label padded to 20 characters, a blank, and the grouped count
        // right-aligned in 12 characters, so the digits line up under each other.
        lines << QString::fromUtf8(labels[i]).leftJustified(20) + QLatin1Char(' ') +
                     GroupedCount(counts[i]).rightJustified(12);
    }
    lines << QStringLiteral("TotalShots").leftJustified(20) + QLatin1Char(' ') + GroupedCount(total).rightJustified(12);
    return lines;
}

// New text for a memo that keeps where the user scrolled to.
void TSplashScreenErgoluxForm::SetMemoText(QPlainTextEdit* memo, const QString& text) {
    // Unchanged text is not rewritten: setPlainText would reset the scroll bars and the selection
    // every second.
    if (memo->toPlainText() == text) return;
    const int vertical = memo->verticalScrollBar()->value();
    const int horizontal = memo->horizontalScrollBar()->value();
    memo->setPlainText(text);
    // setPlainText moves the view to the top; the old positions are put back, and Qt clamps them
    // if the new text is shorter.
    memo->verticalScrollBar()->setValue(vertical);
    memo->horizontalScrollBar()->setValue(horizontal);
}

void TSplashScreenErgoluxForm::UpdateShotCounter(TSorvikDevice& device) {
    // The library's structures are packed (their layout is its binary interface): the counts are
    // copied out instead of read in place, where they may lie at any address.
    const tKivPulseCounter& counter = device.PulseCounter();
    std::uint32_t counts[4];
    // Fails the build if the field no longer holds exactly four 32-bit counts, which the copy and
    // ShotCounterLines rely on.
    static_assert(sizeof counts == sizeof counter.auiCount);
    std::memcpy(counts, reinterpret_cast<const char*>(&counter) + offsetof(tKivPulseCounter, auiCount), sizeof counts);
    SetMemoText(mmoShotCounter,
        ShotCounterLines(counts, device.ConnectedDevice().ucHWVersion).join(QLatin1Char('\n')));
}

void TSplashScreenErgoluxForm::tmrResourceHandler() {
    // Only the section sign separates lines; blanks belong to them.
    SetMemoText(mmoResources, resourceText_.split(QChar(0x00A7)).join(QLatin1Char('\n')));
}

QString TSplashScreenErgoluxForm::ClipboardText() const {
    QStringList lines;
    // The blank strings become empty separator lines between the sections once joined.
    lines << lblTitle->text() << lblNotice->text() << QString();
    lines << Pad20(QStringLiteral("Version: "), lblVersion->text());
    lines << Pad20(QStringLiteral("Build date: "), lblBuildDate->text()) << QString();
    lines << QStringLiteral("Connected KIV:") << MemoLines(mmoKIV) << QString();
    lines << QStringLiteral("Shot counter:") << MemoLines(mmoShotCounter) << QString();
    lines << QStringLiteral("System resources:") << MemoLines(mmoResources);
    return lines.join(QLatin1Char('\n'));
}

void TSplashScreenErgoluxForm::mnuCopyToClipboardClick() { QApplication::clipboard()->setText(ClipboardText()); }

void TSplashScreenErgoluxForm::contextMenuEvent(QContextMenuEvent* event) {
    // The menu opens anywhere in the window, and accepting the event keeps it from reaching the
    // parent.
    pmSplash->popup(event->globalPos());
    event->accept();
}

}  // namespace ergolux
