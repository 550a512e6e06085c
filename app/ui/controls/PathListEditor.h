#pragma once

#include <QSet>
#include <QStringList>
#include <QWidget>
#include <functional>

namespace tovra::ui {

// A list of folders in one rounded box, a remove button per row, a chip on missing folders and
// an add button below. It owns no list: it calls back and the caller passes new values.
class PathListEditor : public QWidget {
    Q_OBJECT
  public:
    struct Texts {
        QString addTitle;
        QString removeLabel;
        QString missingText;
        QString emptyText;
    };

    PathListEditor(QStringList paths, QSet<QString> missing, Texts texts,
                   std::function<void()> onAdd, std::function<void(const QString&)> onRemove,
                   QWidget* parent = nullptr);

    void setPaths(const QStringList& paths, const QSet<QString>& missing);
    int separatorCount() const { return separators_; }
    static QString removeAccessibleName(const QString& removeLabel, const QString& path);

  private:
    void rebuild();

    QStringList paths_;
    QSet<QString> missing_;
    Texts texts_;
    std::function<void()> onAdd_;
    std::function<void(const QString&)> onRemove_;
    QWidget* box_;
    int separators_ = 0;
};

}  // namespace tovra::ui
