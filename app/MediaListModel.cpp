#include "app/MediaListModel.h"

#include <QBrush>

#include "engine/MediaClip.h"
#include "engine/VantorixManager.h"
#include "engine/VantorixUtils.h"
#include "platform/DebugOutput.h"

namespace {

constexpr size_t kColouredSubItems = 5;  // file name, duration, status, warnings, errors
constexpr size_t kWarningsColumn = 4;
constexpr size_t kErrorsColumn = 5;

const QColor kLightRed(255, 204, 204);
const QColor kLightYellow(255, 255, 204);
const QColor kLightGreen(238, 255, 238);

void WriteRowLine(const char* what) {
  OutputDebugLine(std::string("rqx: Error in TVantorixForm.ListView1Data - ") + what);
}

bool IsCount(const std::string& text) { return !text.empty() && text != "0"; }

// The warnings and errors counts of a file the report holds; false, with
// its line, when a query failed.
bool AddReportCounts(TVantorixManager& manager, int32_t row, std::vector<std::string>& texts) {
  int32_t validated = 0;
  if (FAILED(manager.GetValidatedFilesCount(validated))) {
    WriteRowLine("cannot get file reports count.");
    return false;
  }
  if (row >= validated) return true;
  int32_t warnings = 0;
  if (FAILED(manager.GetValidationFileReportWarningsCount(row, warnings))) {
    WriteRowLine("cannot get file report warnings count.");
    return false;
  }
  texts.push_back(std::to_string(warnings));
  int32_t errors = 0;
  if (FAILED(manager.GetValidationFileReportErrorsCount(row, errors))) {
    WriteRowLine("cannot get file report errors count.");
    return false;
  }
  texts.push_back(std::to_string(errors));
  return true;
}

}  // namespace

std::string MediaStatusText(int32_t status, int32_t moduleOrdinal, int32_t enabledModuleCount) {
  switch (status) {
    case mcsProcessing:
      return "Processing [" + std::to_string(moduleOrdinal + 1) + "/" + std::to_string(enabledModuleCount) + "]";
    case mcsDone:
      return "Done";
    case mcsCannotProcess:
      return "Cannot process";
    case mcsAborted:
      return "Aborted";
    default:
      return "";
  }
}

std::vector<std::string> MediaRowTexts(TVantorixManager& manager, int32_t row, int32_t enabledModuleCount) {
  std::vector<std::string> texts{std::to_string(row + 1)};
  std::string fileName;
  int64_t duration = 0;
  int32_t status = 0;
  int32_t moduleOrdinal = -1;
  if (row < 0 || FAILED(manager.GetBatchItem(static_cast<uint32_t>(row), fileName, duration, status, moduleOrdinal))) {
    WriteRowLine("cannot get batch item.");
    return texts;
  }
  texts.push_back(fileName);
  texts.push_back(FormatRefTimeText(duration));
  texts.push_back(MediaStatusText(status, moduleOrdinal, enabledModuleCount));
  AddReportCounts(manager, row, texts);
  return texts;
}

std::optional<QColor> MediaRowColour(const std::vector<std::string>& texts) {
  if (texts.size() < kColouredSubItems + 1) return std::nullopt;
  const std::string& warnings = texts[kWarningsColumn];
  const std::string& errors = texts[kErrorsColumn];
  if (IsCount(errors)) return kLightRed;
  if (IsCount(warnings)) return kLightYellow;
  if (errors == "0" && warnings == "0") return kLightGreen;
  return std::nullopt;
}

std::optional<QColor> ReportRowColour(const std::string& typeText) {
  struct TTypeColour {
    const char* Type;
    QColor Colour;
  };
  static const TTypeColour kTypeColours[] = {
      {"Info", QColor(238, 238, 255)},
      {"Error", kLightRed},
      {"Warning", kLightYellow},
  };
  for (const TTypeColour& entry : kTypeColours) {
    if (typeText == entry.Type) return entry.Colour;
  }
  return std::nullopt;
}

std::vector<std::string> WatchFolderRowTexts(TVantorixManager& manager, int32_t row) {
  std::vector<std::string> texts{std::to_string(row + 1)};
  std::string folder;
  if (row < 0 || FAILED(manager.GetWatchFolder(static_cast<uint32_t>(row), folder))) {
    OutputDebugLine("rqx: Error in TVantorixForm.lvWatchFolderListData - cannot get watch folder item.");
    return texts;
  }
  texts.push_back(folder);
  return texts;
}

TVirtualListModel::TVirtualListModel(QStringList columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)) {}

void TVirtualListModel::SetManager(TVantorixManager* manager) {
  beginResetModel();
  manager_ = manager;
  drawnRows_.clear();
  endResetModel();
}

void TVirtualListModel::SetItemCount(int32_t count) {
  count = std::max(count, 0);
  if (count > itemCount_) {
    beginInsertRows({}, itemCount_, count - 1);
    itemCount_ = count;
    endInsertRows();
  } else if (count < itemCount_) {
    beginRemoveRows({}, count, itemCount_ - 1);
    itemCount_ = count;
    endRemoveRows();
  }
  Repaint();
}

void TVirtualListModel::Repaint() {
  drawnRows_.clear();
  if (itemCount_ > 0) emit dataChanged(index(0, 0), index(itemCount_ - 1, columnCount() - 1));
}

int TVirtualListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : itemCount_; }

int TVirtualListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

const std::vector<std::string>& TVirtualListModel::Row(int32_t row) const {
  auto drawn = drawnRows_.find(row);
  if (drawn == drawnRows_.end()) drawn = drawnRows_.emplace(row, RowTexts(*manager_, row)).first;
  return drawn->second;
}

QVariant TVirtualListModel::data(const QModelIndex& index, int role) const {
  if (!manager_ || !index.isValid() || index.row() >= itemCount_) return {};
  const std::vector<std::string>& texts = Row(index.row());
  if (role == Qt::DisplayRole) {
    const auto column = static_cast<size_t>(index.column());
    return column < texts.size() ? QString::fromStdString(texts[column]) : QString();
  }
  if (role == Qt::BackgroundRole) {
    if (const std::optional<QColor> colour = RowColour(texts)) return QBrush(*colour);
  }
  return {};
}

QVariant TVirtualListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columns_.size()) return {};
  return columns_[section];
}

std::optional<QColor> TVirtualListModel::RowColour(const std::vector<std::string>&) const { return std::nullopt; }

TMediaListModel::TMediaListModel(const int32_t& enabledModuleCount, QObject* parent)
    : TVirtualListModel({"#", "FileName", "Duration", "Status", "Warnings", "Errors"}, parent),
      enabledModuleCount_(enabledModuleCount) {}

std::vector<std::string> TMediaListModel::RowTexts(TVantorixManager& manager, int32_t row) const {
  return MediaRowTexts(manager, row, enabledModuleCount_);
}

std::optional<QColor> TMediaListModel::RowColour(const std::vector<std::string>& texts) const {
  return MediaRowColour(texts);
}

TWatchFolderListModel::TWatchFolderListModel(QObject* parent)
    : TVirtualListModel({"#", "Watch Folder Location"}, parent) {}

std::vector<std::string> TWatchFolderListModel::RowTexts(TVantorixManager& manager, int32_t row) const {
  return WatchFolderRowTexts(manager, row);
}
