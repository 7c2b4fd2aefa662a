/*
 * Runs a modal dialog over the manager's validation modules, in which the table holds no module
 * data of its own. Showing the dialog sets the model's row count from the manager, and drawing a
 * cell asks the manager for that row's texts. The buttons and a double click act on the selected
 * row through the manager and, after a change of state, have the rows drawn again. Column widths
 * start as designed, are overlaid with stored ones on show and are written back on closing.
 */
#include "app/ValidationModulesForm.h"

#include <QAbstractTableModel>
#include <QKeyEvent>
#include <QShowEvent>
#include <array>
#include <initializer_list>
#include <optional>
#include <string>

#include "common/DialogSupport.h"
#include "platform/GuardedCall.h"

namespace {

constexpr const char* kClassName = "TValidationModulesFrm";

using TModuleRow = std::array<QString, kValidationModulesColumns.size()>;

}  // namespace

// The module list as a virtual list: each row is asked of the manager when
// it is drawn, so that the states shown are always the manager's.
class TValidationModulesModel : public QAbstractTableModel {
 public:
  TValidationModulesModel(TVantorixManager* manager, QObject* parent)
      : QAbstractTableModel(parent), manager_(manager) {}

  void SetRowCount(int rows) {
    // The count may change only between the begin and end calls, which tell the view to drop what
    // it knew of the old rows, its selection included.
    beginResetModel();
    rows_ = rows;
    endResetModel();
  }

  // Announces changed contents without a reset, so the selection stays. With 4 rows the range runs
  // from cell (0, 0) to (3, 2); with none there is no last cell to name, hence the check.
  void Repaint() {
    if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, columnCount() - 1));
  }

  // The table is flat: a valid parent is a cell, and cells have no children.
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(kValidationModulesColumns.size());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    // The whole row is fetched for each cell, so nothing is cached that could go stale; drawing
    // one row's three cells asks the manager three times.
    const std::optional<TModuleRow> row = lvValidationModulesData(index.row());
    return row ? QVariant((*row)[static_cast<size_t>(index.column())]) : QVariant();
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    static const char* const kCaptions[] = {"#", "Name", "Status"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 2) return {};
    return QString(kCaptions[section]);
  }

 private:
  // Number, name and state of the module of `row`; none (the row stays
  // empty) when the manager cannot tell them.
  std::optional<TModuleRow> lvValidationModulesData(int row) const {
    // The empty optional is also what a failure inside the guard yields, so the cell is then drawn
    // blank.
    return GuardedCall(kClassName, "lvValidationModulesData", std::optional<TModuleRow>(), [&] {
      std::optional<TModuleRow> texts;
      if (!manager_) return texts;
      std::string name;
      int32_t enabled = 0;
      if (FAILED(manager_->GetModuleName(static_cast<uint32_t>(row), name))) {
        WriteErrorLine("TValidationModulesFrm.lvValidationModulesData", " - cannot get module name.");
        return texts;
      }
      if (FAILED(manager_->GetModuleEnabled(static_cast<uint32_t>(row), enabled))) {
        WriteErrorLine("TValidationModulesFrm.lvValidationModulesData", " - cannot get module enabled.");
        return texts;
      }
      // Rows count from 0 but are shown from 1, so row 0 reads "1". Any non-zero state counts as
      // enabled.
      texts = TModuleRow{QString::number(row + 1), QString::fromStdString(name), enabled ? "Enabled" : "Disabled"};
      return texts;
    });
  }

  TVantorixManager* manager_;
  int rows_ = 0;
};

namespace {

QTableView* AddModulesView(QWidget* parent, TVantorixManager* manager) {
  auto* view = AddControl<QTableView>(parent, "lvValidationModules", {0, 0, 318, 209});
  // The view is the model's parent and so deletes it. The list stays empty until FormShow sets the
  // row count.
  view->setModel(new TValidationModulesModel(manager, view));
  UseReportStyle(view);
  return view;
}

}  // namespace

// The list must be built before modules_, which is taken from its model; the member order in the
// class ensures this.
TValidationModulesFrm::TValidationModulesFrm(TVantorixManager* manager, QWidget* parent)
    : QDialog(parent),
      lvValidationModules(AddModulesView(this, manager)),
      btnEnable(AddButton(this, "btnEnable", "Enable", {0, 212, 75, 25})),
      btnDisable(AddButton(this, "btnDisable", "Disable", {81, 212, 75, 25})),
      btnSetup(AddButton(this, "btnSetup", "Setup", {162, 213, 75, 25})),
      btnClose(AddButton(this, "btnClose", "Close", {243, 212, 75, 25})),
      Manager(manager),
      modules_(static_cast<TValidationModulesModel*>(lvValidationModules->model())) {
  // These widths, 50, 180 and 80, remain wherever the store has no readable value.
  SetColumnWidths(DesignedWidths(kValidationModulesColumns));
  UseDialogLook(this);
  setWindowTitle("Validation Modules");
  setFixedSize(320, 240);
  CentreOnMainWindow(this, parent);
  connect(btnEnable, &QPushButton::clicked, this, [this] { btnEnableClick(); });
  connect(btnDisable, &QPushButton::clicked, this, [this] { btnDisableClick(); });
  connect(btnSetup, &QPushButton::clicked, this, [this] { btnSetupClick(); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
  connect(lvValidationModules, &QTableView::doubleClicked, this, [this] { lvValidationModulesDblClick(); });
}

void TValidationModulesFrm::showEvent(QShowEvent* event) {
  // Spontaneous show events come from the window system, such as on restoring a minimised window;
  // they must not reload the list and lose the selection.
  if (!event->spontaneous()) FormShow();
  QDialog::showEvent(event);
}

void TValidationModulesFrm::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Goes through the button, so the keys end in accept() and then done(), as a click does.
      btnClose->click();
      break;
    default:
      QDialog::keyPressEvent(event);
  }
}

void TValidationModulesFrm::done(int result) {
  // Widths are saved before the dialog closes; a failed save does not stop the closing.
  FormClose();
  QDialog::done(result);
}

void TValidationModulesFrm::FormShow() {
  GuardedCall(kClassName, "FormShow", [&] {
    const int rows = Manager ? Manager->GetModulesCount() : 0;
    modules_->SetRowCount(rows);
    // Must follow SetRowCount, whose reset clears any selection.
    if (rows > 0) lvValidationModules->selectRow(0);
    LoadRegistry();
    if (Manager && Manager->GetEnabled()) {
      for (QWidget* control : std::initializer_list<QWidget*>{lvValidationModules, btnEnable, btnDisable, btnSetup}) {
        control->setEnabled(false);
      }
    }
  });
}

void TValidationModulesFrm::FormClose() {
  GuardedCall(kClassName, "FormClose", [&] { SaveRegistry(); });
}

void TValidationModulesFrm::btnEnableClick() {
  GuardedCall(kClassName, "btnEnableClick", [&] { SetSelectedModuleEnabled(-1, "btnEnableClick", "enable"); });
}

void TValidationModulesFrm::btnDisableClick() {
  GuardedCall(kClassName, "btnDisableClick", [&] { SetSelectedModuleEnabled(0, "btnDisableClick", "disable"); });
}

// Takes -1 for enabled and 0 for disabled; the two texts serve only the error line. The list is
// redrawn only when the manager accepted the change.
void TValidationModulesFrm::SetSelectedModuleEnabled(int32_t enabled, const char* handler, const char* failure) {
  const int row = SelectedRow(lvValidationModules);
  if (row < 0) return;
  if (FAILED(Manager->SetModuleEnabled(static_cast<uint32_t>(row), enabled))) {
    WriteErrorLine(std::string(kClassName) + "." + handler, std::string(" - cannot ") + failure + " module.");
    return;
  }
  ShowModuleChange();
}

void TValidationModulesFrm::lvValidationModulesDblClick() {
  GuardedCall(kClassName, "lvValidationModulesDblClick", [&] {
    const int row = SelectedRow(lvValidationModules);
    if (row < 0) return;
    int32_t enabled = 0;
    if (FAILED(Manager->GetModuleEnabled(static_cast<uint32_t>(row), enabled))) {
      WriteErrorLine("TValidationModulesFrm.lvValidationModulesDblClick", " - cannot get module enabled.");
      return;
    }
    // Any non-zero state becomes 0, and 0 becomes -1, the all-bits-set form of true.
    if (FAILED(Manager->SetModuleEnabled(static_cast<uint32_t>(row), enabled ? 0 : -1))) {
      WriteErrorLine("TValidationModulesFrm.lvValidationModulesDblClick", " - cannot set module enabled.");
      return;
    }
    ShowModuleChange();
  });
}

void TValidationModulesFrm::ShowModuleChange() {
  // Clicking a button can take the focus from the list; this gives it back, so the arrow keys move
  // the selection again.
  lvValidationModules->setFocus();
  modules_->Repaint();
}

void TValidationModulesFrm::btnSetupClick() {
  GuardedCall(kClassName, "btnSetupClick", [&] {
    const int row = SelectedRow(lvValidationModules);
    if (row < 0) return;
    // The dialog's own window handle goes along as the owner for the module's setup window.
    if (FAILED(Manager->ConfigureModule(static_cast<uint32_t>(row), HwndOfWindowId(winId())))) {
      WriteErrorLine("TValidationModulesFrm.btnSetupClick", " - error configuring module.");
    }
  });
}

HRESULT TValidationModulesFrm::LoadRegistry() {
  return GuardedCall(kClassName, "LoadRegistry", E_FAIL, [&] {
    TVantorixRegistryKey key;
    if (!key.Open()) return S_OK;
    // Starting from the current widths matters because only values that can be read are replaced:
    // with just 120 stored for the second column, 50, 180, 80 becomes 50, 120, 80.
    TColumnWidths widths = ColumnWidths();
    key.ReadColumnWidths(kValidationModulesColumns, widths);
    SetColumnWidths(widths);
    return S_OK;
  });
}

HRESULT TValidationModulesFrm::SaveRegistry() {
  // A refused write throws, and the guard turns that into E_FAIL; a store that cannot be opened
  // counts as success with nothing saved.
  return GuardedCall(kClassName, "SaveRegistry", E_FAIL, [&] {
    TVantorixRegistryKey key;
    if (!key.Open()) return S_OK;
    key.WriteColumnWidths(kValidationModulesColumns, ColumnWidths());
    return S_OK;
  });
}

TValidationModulesFrm::TColumnWidths TValidationModulesFrm::ColumnWidths() const {
  TColumnWidths widths{};
  for (size_t column = 0; column < widths.size(); ++column) {
    widths[column] = lvValidationModules->columnWidth(static_cast<int>(column));
  }
  return widths;
}

void TValidationModulesFrm::SetColumnWidths(const TColumnWidths& widths) {
  for (size_t column = 0; column < widths.size(); ++column) {
    lvValidationModules->setColumnWidth(static_cast<int>(column), widths[column]);
  }
}

bool ShowValidationModulesForm(TVantorixManager* manager, QWidget* parent) {
  return GuardedCall("", "ShowValidationModulesForm", false, [&] {
    RequireWidgetApplication();
    TValidationModulesFrm form(manager, parent);
    // Blocks until the dialog closes. Its result code is ignored, since changes have already
    // reached the manager.
    form.exec();
    return true;
  });
}
