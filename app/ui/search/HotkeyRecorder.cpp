#include "app/ui/search/HotkeyRecorder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

#include "app/ui/controls/SymbolButton.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/search/KeyHints.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

class RecorderField : public QAbstractButton {
  public:
    explicit RecorderField(QWidget* parent) : QAbstractButton(parent) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 0, 8, 0);
        label_ = new AppLabel(QString(), AppFont::body(), AppPalette::textTertiary, this);
        label_->setAttribute(Qt::WA_TransparentForMouseEvents);
        cap_ = new KeyCap(QString(), this);
        cap_->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(label_, 0, Qt::AlignCenter);
        layout->addWidget(cap_, 0, Qt::AlignCenter);
        setMinimumSize(120, 26);
    }
    void show(const QString& text, ColorPair color, std::optional<QString> cap,
              std::optional<ColorPair> border) {
        label_->setVisible(!cap);
        label_->setText(text);
        label_->setColor(color);
        cap_->setKeys(cap.value_or(QString()));
        cap_->setVisible(cap.has_value());
        border_ = border;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        painter.fillPath(AppShape::roundedRect(box, 8), AppPalette::bgSubtle.resolve(this));
        if (border_) {
            painter.setPen(QPen(border_->resolve(this), 1.5));
            painter.drawPath(AppShape::roundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 7.25));
        }
    }

  private:
    AppLabel* label_;
    KeyCap* cap_;
    std::optional<ColorPair> border_;
};

KeyCombo::Modifiers modifiersOf(Qt::KeyboardModifiers m) {
    return {m.testFlag(Qt::ControlModifier), m.testFlag(Qt::AltModifier),
            m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::MetaModifier)};
}

}  // namespace

HotkeyRecorder::HotkeyRecorder(Binding<std::optional<KeyCombo>> combo, const QString& placeholder,
                               const QString& recordingPrompt, const QString& clearLabel,
                               const std::optional<QString>& conflict, QWidget* parent)
    : QWidget(parent),
      combo_(std::move(combo)),
      placeholder_(placeholder),
      prompt_(recordingPrompt),
      conflictText_(conflict) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    field_ = new RecorderField(this);
    connect(field_, &QAbstractButton::clicked, this, [this] {
        if (recording_) {
            stop();
        } else {
            start();
        }
    });
    row->addWidget(field_);
    clear_ = new SymbolButton("xmark.circle.fill"_sym, 12, AppPalette::textTertiary, this);
    clear_->setAccessibleName(clearLabel);
    connect(clear_, &QAbstractButton::clicked, this, [this] {
        combo_.set(std::nullopt);
        refresh();
    });
    row->addWidget(clear_);
    row->addStretch(1);
    column->addLayout(row);
    if (conflict) {
        conflict_ = new QWidget(this);
        auto* line = new QHBoxLayout(conflict_);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        line->addWidget(new SymbolView("exclamationmark.triangle.fill"_sym, 11,
                                       AppPalette::accentWarningDeep, conflict_));
        line->addWidget(
            new AppLabel(*conflict, AppFont::caption(), AppPalette::textSecondary, conflict_), 1);
        conflict_->setAccessibleName(*conflict);
        column->addWidget(conflict_);
    }
    refresh();
}

HotkeyRecorder::~HotkeyRecorder() {
    stop();
}

void HotkeyRecorder::start() {
    recording_ = true;
    if (!monitoring_) {
        qApp->installEventFilter(this);
        monitoring_ = true;
    }
    refresh();
}

void HotkeyRecorder::stop() {
    if (!recording_ && !monitoring_) {
        return;  // also while the recorder is being taken apart
    }
    recording_ = false;
    if (monitoring_) {
        qApp->removeEventFilter(this);
        monitoring_ = false;
    }
    refresh();
}

void HotkeyRecorder::take(int qtKey, Qt::KeyboardModifiers modifiers) {
    // Only the modifiers that make a combination count: keypad and group switches do not, and
    // Caps Lock never reaches here as a modifier.
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    const std::optional<std::uint16_t> code = KeyCombo::codeForQtKey(qtKey);
    if (code == 51 && held == Qt::NoModifier) {
        combo_.set(std::nullopt);
        stop();
        return;
    }
    if (code == 53 && held == Qt::NoModifier) {
        stop();
        return;
    }
    if (!code) {
        return;  // a key the stored form cannot name: swallowed, recording goes on
    }
    if (auto made = KeyCombo::from(*code, KeyCombo::charactersForQtKey(qtKey), modifiersOf(held))) {
        combo_.set(made);
        stop();
    }
}

bool HotkeyRecorder::eventFilter(QObject* watched, QEvent* event) {
    if (recording_ &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        // Every key press of the application is consumed while recording; a shortcut must not
        // fire first. Each press arrives as override and then as press: only the press counts.
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            take(key->key(), key->modifiers());
        }
        event->accept();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void HotkeyRecorder::hideEvent(QHideEvent* event) {
    stop();
    QWidget::hideEvent(event);
}

void HotkeyRecorder::refresh() {
    auto* field = static_cast<RecorderField*>(field_);
    const std::optional<KeyCombo> combo = combo_.get();
    std::optional<ColorPair> border;
    if (recording_) {
        border = AppPalette::textSecondary;
    } else if (conflictText_) {
        border = AppPalette::accentWarningDeep;
    }
    if (recording_) {
        field->show(prompt_, AppPalette::textSecondary, std::nullopt, border);
    } else if (combo) {
        field->show(QString(), AppPalette::textPrimary, combo->display(), border);
    } else {
        field->show(placeholder_, AppPalette::textTertiary, std::nullopt, border);
    }
    field_->setAccessibleName(combo ? combo->display() : placeholder_);
    clear_->setVisible(combo.has_value() && !recording_);
    if (conflict_ != nullptr) {
        conflict_->setVisible(!recording_);
    }
}

}  // namespace tovra::ui
