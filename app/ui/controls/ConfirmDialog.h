#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/ui/controls/ConfirmDialogContent.h"

namespace tovra::ui {

// The confirmation card: tone symbol, title, message, up to six items and a "+N" line, an
// optional total, and cancel/confirm at the trailing edge. It only calls back.
class ConfirmDialog : public QWidget {
    Q_OBJECT
  public:
    ConfirmDialog(const ConfirmDialogContent& content, std::function<void()> onConfirm,
                  std::function<void()> onCancel, QWidget* parent = nullptr);

    const ConfirmDialogContent& content() const { return content_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ConfirmDialogContent content_;
};

// appConfirmDialog: presents a ConfirmDialog as a window-modal sheet of `host` while the flag is
// set. Confirm clears the flag first and then calls onConfirm; cancel and Escape only clear it;
// Return does nothing. Clearing the flag from outside closes the sheet without a callback.
class AppConfirmDialog : public QObject {
    Q_OBJECT
  public:
    AppConfirmDialog(QWidget* host, ConfirmDialogContent content, std::function<void()> onConfirm);
    ~AppConfirmDialog() override;

    void setContent(const ConfirmDialogContent& content) { content_ = content; }
    void setPresented(bool presented);
    bool isPresented() const { return presented_; }
    QDialog* sheet() const { return sheet_; }

  signals:
    void presentedChanged(bool presented);

  private:
    void confirm();
    void cancel();

    QWidget* host_;
    ConfirmDialogContent content_;
    std::function<void()> onConfirm_;
    bool presented_ = false;
    QPointer<QDialog> sheet_;
};

}  // namespace tovra::ui
