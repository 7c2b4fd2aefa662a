#pragma once
// The main window's list views: the rows' texts and colours, and the
// virtual views' models, which hold only an item count and ask the manager
// for a row's texts when the view draws it. A row's texts are kept until
// the next repaint, as a virtual list view keeps what it drew.

#include <QAbstractTableModel>
#include <QColor>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class TVantorixManager;

// The status column's text of a batch item.
std::string MediaStatusText(int32_t status, int32_t moduleOrdinal, int32_t enabledModuleCount);

// The texts of row `row` of a media view: the caption (row + 1), then the
// file name, duration, status and, once the report holds the file, its
// warnings and errors counts. Stops early, with its line, at a failed query.
std::vector<std::string> MediaRowTexts(TVantorixManager& manager, int32_t row, int32_t enabledModuleCount);

// The background of a media row by its "Errors" and "Warnings" texts; none
// (the view's own) for a row with fewer than five sub-items.
std::optional<QColor> MediaRowColour(const std::vector<std::string>& texts);

// The background of a report row by its "Type" text; none (the view's own)
// for any type but "Info", "Warning" and "Error".
std::optional<QColor> ReportRowColour(const std::string& typeText);

// The texts of row `row` of the watch-folder view: caption and folder.
std::vector<std::string> WatchFolderRowTexts(TVantorixManager& manager, int32_t row);

class TVirtualListModel : public QAbstractTableModel {
 public:
  TVirtualListModel(QStringList columns, QObject* parent);

  void SetManager(TVantorixManager* manager);
  // The view's item count, as the window sets it; rows that stay keep their
  // selection.
  void SetItemCount(int32_t count);
  int32_t ItemCount() const { return itemCount_; }
  // Forgets the drawn rows and has the view ask for them again.
  void Repaint();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 protected:
  virtual std::vector<std::string> RowTexts(TVantorixManager& manager, int32_t row) const = 0;
  virtual std::optional<QColor> RowColour(const std::vector<std::string>& texts) const;

 private:
  const std::vector<std::string>& Row(int32_t row) const;

  const QStringList columns_;
  TVantorixManager* manager_ = nullptr;
  int32_t itemCount_ = 0;
  mutable std::unordered_map<int32_t, std::vector<std::string>> drawnRows_;
};

// `lvBatchMediaList` and `lvWatchFolderMediaList`.
class TMediaListModel : public TVirtualListModel {
 public:
  // `enabledModuleCount` is the window's count of the running run.
  TMediaListModel(const int32_t& enabledModuleCount, QObject* parent);

 protected:
  std::vector<std::string> RowTexts(TVantorixManager& manager, int32_t row) const override;
  std::optional<QColor> RowColour(const std::vector<std::string>& texts) const override;

 private:
  const int32_t& enabledModuleCount_;
};

// `lvWatchFolderList`.
class TWatchFolderListModel : public TVirtualListModel {
 public:
  explicit TWatchFolderListModel(QObject* parent);

 protected:
  std::vector<std::string> RowTexts(TVantorixManager& manager, int32_t row) const override;
};
